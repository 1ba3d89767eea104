// Lets the page drop the callback of a listener it no longer wants; the
// registry entry stays, and emissions naming its id then find no callback.
Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const registry = window['__internal_unstable_listeners_object_id__'];
      const listeners = registry ? registry[event] : undefined;
      const listener = listeners ? listeners[eventId] : undefined;
      if (listener) window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
    }
  })
});
