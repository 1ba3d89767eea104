// The page's standard Notification, backed by the desktop's notifications.
// Runs once per page load, inside its own function scope.
let permission = 'default';
let ownWrite = false;

const invoke = (cmd, args) => window.__SHELL_INTERNALS__.invoke(cmd, args);
// Taken before any page script: a page's wrapper of Promise.prototype.then must not see or
// change the answer that sets the permission.
const then = Function.prototype.call.bind(Promise.prototype.then);

// The only way `Notification.permission` changes: pages get "Readonly property".
function setPermission(value) {
  ownWrite = true;
  try {
    PageNotification.permission = value;
  } finally {
    ownWrite = false;
  }
}

// Constructed or called, it only posts: no methods, no events, no promise.
function PageNotification(title, options) {
  const opts = options || {};
  opts.title = title;
  Object.freeze(opts);
  invoke('plugin:notification|notify', { options: opts });
}

PageNotification.requestPermission = async function () {
  const answer = await invoke('plugin:notification|request_permission');
  setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
  return answer;
};

Object.defineProperty(PageNotification, 'permission', {
  enumerable: true,
  get: () => permission,
  set: (value) => {
    if (!ownWrite) throw new Error('Readonly property');
    permission = value;
  },
});

window.Notification = PageNotification;

then(
  invoke('plugin:notification|is_permission_granted'),
  (granted) => setPermission(granted === null ? 'default' : granted ? 'granted' : 'denied'),
  () => {},
);
