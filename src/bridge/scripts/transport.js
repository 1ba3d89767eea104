// How calls leave the page: a POST on the `ipc` scheme, or, once that has
// failed (a page policy may block the scheme), the "ipc" message channel.
// The invoke key stays inside this closure; no page global reaches it.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  let customProtocolIpcFailed = false;
  const internals = window.__SHELL_INTERNALS__;

  function isBinary(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value.__SHELL_TO_IPC_KEY__ === 'function') {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  function serialize(value) {
    return JSON.stringify(value, replacer);
  }

  function prepareBody(payload) {
    if (isBinary(payload)) {
      // A plain array would be sent as its text ("1,2,3"); send its bytes instead.
      const data = Array.isArray(payload) ? new Uint8Array(payload) : payload;
      return { contentType: 'application/octet-stream', data: data };
    }
    return { contentType: 'application/json', data: serialize(payload) };
  }

  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') return response.json();
    if (contentType === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function sendByMessage(message) {
    const options = Object.assign({}, message.options, {
      customProtocolIpcBlocked: customProtocolIpcFailed
    });
    const data = serialize({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      __SHELL_INVOKE_KEY__: invokeKey
    });
    window.ipc.postMessage(data);
  }

  function sendByScheme(message) {
    const body = prepareBody(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', body.contentType);
    headers.set('Shell-Callback', String(message.callback));
    headers.set('Shell-Error', String(message.error));
    headers.set('Shell-Invoke-Key', invokeKey);
    fetch(internals.convertFileSrc(message.cmd, 'ipc'), {
      method: 'POST',
      body: body.data,
      headers: headers
    }).then(
      function (response) {
        const id = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        // A body that cannot be read still settles the call, as an error.
        return readBody(response).then(
          function (value) { internals.runCallback(id, value); },
          function (e) { internals.runCallback(message.error, String(e)); }
        );
      },
      function (e) {
        console.warn('IPC custom protocol failed, Shell will now use the postMessage interface instead', e);
        customProtocolIpcFailed = true;
        sendByMessage(message);
      }
    );
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function (message) {
      if (customProtocolIpcFailed) {
        sendByMessage(message);
      } else {
        sendByScheme(message);
      }
    }
  });
  void osName;
  void fetchChannelDataCommand;
})();
