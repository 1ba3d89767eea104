// The bridge's core: addresses on the shell's schemes, the callback registry and invoke.
// What it calls is taken at document start, so that a page's later wrappers of Promise, Map,
// crypto or console can neither watch nor break the delivery of answers.
(function () {
  'use strict';
  const osName = __TEMPLATE_os_name__;
  const protocol = __TEMPLATE_protocol__;
  const internals = window.__SHELL_INTERNALS__;
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const NativePromise = Promise;
  const NativeUint32Array = Uint32Array;
  const getRandomValues = window.crypto.getRandomValues.bind(window.crypto);
  const encode = encodeURIComponent;
  const warn = console.warn.bind(console);
  const mapGet = uncurry(Map.prototype.get);
  const mapHas = uncurry(Map.prototype.has);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value: value });
  }

  // Engines that cannot serve custom schemes directly reach them as sub-hosts of localhost.
  function convertFileSrc(filePath, scheme) {
    scheme = scheme === undefined ? 'asset' : scheme;
    const path = encode(filePath);
    return osName === 'windows' || osName === 'android'
      ? protocol + '://' + scheme + '.localhost/' + path
      : scheme + '://localhost/' + path;
  }

  function randomId() {
    return getRandomValues(new NativeUint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    let id = randomId();
    while (mapHas(callbacks, id)) id = randomId();
    mapSet(callbacks, id, function (data) {
      if (once) mapDelete(callbacks, id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  function runCallback(id, data) {
    const callback = mapGet(callbacks, id);
    if (callback) {
      callback(data);
    } else {
      warn(
        "Couldn't find callback id " + id + '. The page may have been reloaded while a ' +
          'native asynchronous operation was running.'
      );
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new NativePromise(function (resolve, reject) {
      const callback = transformCallback(function (response) {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (e) {
        reject(e);
        unregisterCallback(callback);
      }, true);
      try {
        internals.ipc({
          __proto__: null,
          cmd: cmd,
          callback: callback,
          error: error,
          payload: payload,
          options: options
        });
      } catch (e) {
        // Nothing was sent (a payload JSON cannot hold, a header the engine refuses): no
        // answer will ever name these ids.
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(e);
      }
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
