// The bridge pattern, frozen all the way down so that the page cannot change it.
(function () {
  function deepFreeze(value) {
    if (value !== null && typeof value === 'object') {
      for (const key of Object.getOwnPropertyNames(value)) deepFreeze(value[key]);
      Object.freeze(value);
    }
    return value;
  }
  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__)
  });
})();
