// Tells the hosted page it runs in the desktop application and lets it post a
// notification that also asks for the user's attention. Runs at every page start.
window.__PIVLO_DESKTOP__ = true;

window.__pivloNotify = function (title, body) {
  try {
    const internals = window.__SHELL_INTERNALS__;
    const invoke = internals && internals.invoke;
    if (!invoke) return;
    const options = { title: title == null ? 'pivlo' : String(title) };
    if (body) options.body = String(body);
    // Neither call waits for the other, and their outcomes are left alone.
    invoke.call(internals, 'plugin:notification|notify', { options });
    invoke.call(internals, 'plugin:window|request_user_attention', {
      label: 'main',
      value: { type: 'Critical' },
    });
  } catch (e) {
    // A page-side fault must never break the page's own code.
  }
};
