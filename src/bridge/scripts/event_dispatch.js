// Delivers one emission to the page's listeners registered under the given ids.
// The listener registry is made here, before any page script, so that a page cannot plant its
// own object under that name; the delivery uses only what it took at document start.
(function () {
  'use strict';
  const registryName = '__internal_unstable_listeners_object_id__';
  const defineProperty = Object.defineProperty;
  const internals = window.__SHELL_INTERNALS__;
  if (!window[registryName]) defineProperty(window, registryName, { value: Object.create(null) });
  const registry = window[registryName];
  defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      const listeners = registry[eventData.event];
      if (!listeners) return;
      for (let i = 0; i < ids.length; i++) {
        const id = ids[i];
        const listener = listeners[id];
        if (listener) {
          defineProperty(eventData, 'id', {
            __proto__: null,
            value: id,
            writable: true,
            enumerable: true,
            configurable: true
          });
          internals.runCallback(listener.handlerId, eventData);
        }
      }
    }
  });
})();
