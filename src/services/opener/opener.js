// Clicks on links that ask for a new window go to the desktop's browser
// through `open_url` instead of opening nothing. Runs once per page load.
window.addEventListener('click', function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event
    .composedPath()
    .find((node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A');
  if (!link || !link.href) return;
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  const url = new URL(link.href);
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  window.__SHELL_INTERNALS__.invoke('plugin:opener|open_url', { url });
});
