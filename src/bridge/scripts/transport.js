// How calls leave the page: a POST on the `ipc` scheme, or, once that has
// failed (a page policy may block the scheme), the "ipc" message channel.
//
// The invoke key stays inside this closure. Pages commonly wrap globals such as fetch,
// Headers or JSON (analytics, error tracking), and any such wrapper would see what passes
// through it. So everything this script calls is taken here, at document start, before any
// page script runs; the key travels only in strings and in objects without a prototype (no
// getter or setter a page adds to Object.prototype is consulted on them); and strict mode keeps
// `caller` and `arguments` of these functions out of reach.
(function () {
  'use strict';
  const invokeKey = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const internals = window.__SHELL_INTERNALS__;

  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const isArray = Array.isArray;
  const getPrototypeOf = Object.getPrototypeOf;
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const isView = ArrayBuffer.isView;
  const NativeString = String;
  const NativeUint8Array = Uint8Array;
  const NativeHeaders = Headers;
  const headersForEach = uncurry(Headers.prototype.forEach);
  const headersGet = uncurry(Headers.prototype.get);
  const responseHeaders = getter(Response.prototype, 'headers');
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const then = uncurry(Promise.prototype.then);
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const byteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayTag = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const typedArrayLength = getter(Object.getPrototypeOf(Uint8Array.prototype), 'length');
  const mapSize = getter(Map.prototype, 'size');
  const mapForEach = uncurry(Map.prototype.forEach);
  const warn = console.warn.bind(console);
  const logError = console.error.bind(console);
  const post = window.ipc ? window.ipc.postMessage : undefined;
  const keyField = ',"__SHELL_INVOKE_KEY__":' + stringify(invokeKey);

  let customProtocolIpcFailed = false;

  // Brand checks: neither instanceof nor a method of the value, which a page could redefine.
  function isArrayBuffer(value) {
    try {
      byteLength(value);
      return true;
    } catch (e) {
      return false;
    }
  }

  function isMap(value) {
    try {
      mapSize(value);
      return true;
    } catch (e) {
      return false;
    }
  }

  function bytesToArray(view) {
    const length = typedArrayLength(view);
    const out = [];
    for (let i = 0; i < length; i++) out[i] = view[i];
    return out;
  }

  function isBinary(payload) {
    return isArrayBuffer(payload) || isView(payload) || isArray(payload);
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    // Most values are plain objects and arrays, which none of the brand checks below can match,
    // and each of those checks throws for a value not of its kind: skip them.
    const proto = getPrototypeOf(value);
    if (proto === ObjectPrototype || proto === ArrayPrototype) {
      if (typeof value.__SHELL_TO_IPC_KEY__ === 'function') return value.__SHELL_TO_IPC_KEY__();
      return value;
    }
    if (isMap(value)) {
      const entries = { __proto__: null };
      mapForEach(value, function (entry, key) {
        entries[key] = entry;
      });
      return entries;
    }
    if (typedArrayTag(value) === 'Uint8Array') return bytesToArray(value);
    if (isArrayBuffer(value)) return bytesToArray(new NativeUint8Array(value));
    if (typeof value.__SHELL_TO_IPC_KEY__ === 'function') return value.__SHELL_TO_IPC_KEY__();
    return value;
  }

  // Throws the engine's error for what JSON cannot hold (a BigInt, a cycle).
  function serialize(value) {
    return stringify(value, replacer);
  }

  function prepareBody(payload) {
    if (isBinary(payload)) {
      // A plain array would be sent as its text ("1,2,3"); send its bytes instead.
      const data = isArray(payload) ? new NativeUint8Array(payload) : payload;
      return { __proto__: null, contentType: 'application/octet-stream', data: data };
    }
    return { __proto__: null, contentType: 'application/json', data: serialize(payload) };
  }

  // The caller's headers as the engine reads them: a name or value it refuses throws its
  // TypeError here, before anything is sent. Names come out in lower case.
  function headerRecord(init) {
    const record = { __proto__: null };
    if (init !== undefined && init !== null) {
      headersForEach(new NativeHeaders(init), function (value, name) {
        record[name] = value;
      });
    }
    return record;
  }

  function readBody(response) {
    let contentType = headersGet(responseHeaders(response), 'Content-Type') || '';
    const comma = indexOf(contentType, ',');
    if (comma >= 0) contentType = slice(contentType, 0, comma);
    if (contentType === 'application/json') return responseJson(response);
    if (contentType === 'text/plain') return responseText(response);
    return responseArrayBuffer(response);
  }

  function field(name, text) {
    return text === undefined ? '' : ',"' + name + '":' + text;
  }

  function sendByMessage(message) {
    const options = assign({ __proto__: null }, message.options);
    options.headers = headerRecord(message.options && message.options.headers);
    options.customProtocolIpcBlocked = customProtocolIpcFailed;
    // Built as text, so that the key never sits in an object that page code could be handed.
    const text =
      '{"callback":' + message.callback + ',"error":' + message.error +
      field('cmd', stringify(message.cmd)) +
      field('options', serialize(options)) +
      field('payload', serialize(message.payload)) +
      keyField + '}';
    post(text);
  }

  function sendByScheme(message) {
    const body = prepareBody(message.payload);
    const headers = headerRecord(message.options && message.options.headers);
    headers['content-type'] = body.contentType;
    headers['shell-callback'] = '' + message.callback;
    headers['shell-error'] = '' + message.error;
    headers['shell-invoke-key'] = invokeKey;
    const init = { __proto__: null, method: 'POST', body: body.data, headers: headers };
    then(
      nativeFetch(internals.convertFileSrc(message.cmd, 'ipc'), init),
      function (response) {
        const answer = headersGet(responseHeaders(response), 'Shell-Response');
        const id = answer === 'ok' ? message.callback : message.error;
        // A body that cannot be read still settles the call, as an error.
        then(
          readBody(response),
          function (value) {
            internals.runCallback(id, value);
          },
          function (e) {
            internals.runCallback(message.error, NativeString(e));
          }
        );
      },
      function (e) {
        warn('IPC custom protocol failed, Shell will now use the postMessage interface instead', e);
        customProtocolIpcFailed = true;
        try {
          sendByMessage(message);
        } catch (failure) {
          internals.runCallback(message.error, failure);
        }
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

  // Native side: a channel message too large to inline waits under `dataId`; fetch it and hand
  // it to the channel's callback.
  Object.defineProperty(internals, 'fetchChannelData', {
    value: function (callbackId, index, dataId) {
      const options = { __proto__: null, headers: { __proto__: null, 'Shell-Channel-Id': '' + dataId } };
      then(
        internals.invoke(fetchChannelDataCommand, null, options),
        function (response) {
          internals.runCallback(callbackId, { message: response, index: index });
        },
        logError
      );
    }
  });
  void osName;
})();
