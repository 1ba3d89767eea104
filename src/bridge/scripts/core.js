// The bridge's core: addresses on the shell's schemes, the callback registry and invoke.
(function () {
  const osName = __TEMPLATE_os_name__;
  const protocol = __TEMPLATE_protocol__;
  const internals = window.__SHELL_INTERNALS__;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value: value });
  }

  // Engines that cannot serve custom schemes directly reach them as sub-hosts of localhost.
  function convertFileSrc(filePath, scheme) {
    scheme = scheme === undefined ? 'asset' : scheme;
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? protocol + '://' + scheme + '.localhost/' + path
      : scheme + '://localhost/' + path;
  }

  function randomId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        "Couldn't find callback id " + id + '. The page may have been reloaded while a ' +
          'native asynchronous operation was running.'
      );
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (response) {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (e) {
        reject(e);
        unregisterCallback(callback);
      }, true);
      internals.ipc({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
