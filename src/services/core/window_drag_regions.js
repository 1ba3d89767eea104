// Drag regions: elements marked with `data-shell-drag-region` act as a title bar.
// A press starts a window drag; a double press toggles maximised and restored.
const ATTRIBUTE = 'data-shell-drag-region';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set([
  'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option',
]);

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  return CLICKABLE_ROLES.has(element.getAttribute('role'));
}

// Walks the event's path from the target upward. A clickable element or a "false" region
// stops the walk; "deep" covers its whole subtree; "" or "true" only covers direct hits.
function isDragRegion(event) {
  for (const node of event.composedPath()) {
    if (!(node instanceof HTMLElement)) continue;
    const value = node.getAttribute(ATTRIBUTE);
    if (value === null) {
      if (isClickable(node)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if ((value === '' || value === 'true') && node === event.target) return true;
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command =
    event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__SHELL_INTERNALS__.invoke(command);
});
