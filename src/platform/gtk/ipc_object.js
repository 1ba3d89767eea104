// window.ipc: the page's one way to hand a string to the native "ipc" message handler.
// The handler is captured now, so a page that later replaces window.webkit cannot redirect it.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ipc;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const ipc = Object.freeze({
    postMessage(message) {
      post(message);
    },
  });
  Object.defineProperty(window, 'ipc', {
    value: ipc,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
