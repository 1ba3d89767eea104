// Path separators of this platform for the page's path helpers.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: '/', delimiter: ':' },
  writable: false,
  configurable: false,
  enumerable: true,
});
