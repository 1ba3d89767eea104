// Routes every call by the bridge pattern; "brownfield" goes straight to the transport.
(function () {
  const pattern = window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern;
  Object.defineProperty(window.__SHELL_INTERNALS__, 'ipc', {
    value: function (message) {
      if (pattern === 'brownfield') {
        window.__SHELL_INTERNALS__.postMessage(message);
      } else {
        console.error('unsupported IPC pattern: ' + pattern);
      }
    }
  });
})();
