// Delivers one emission to the page's listeners registered under the given ids.
(function () {
  const registryName = '__internal_unstable_listeners_object_id__';
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      const registry = window[registryName];
      const listeners = registry ? registry[eventData.event] : undefined;
      if (!listeners) return;
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData);
        }
      }
    }
  });
})();
