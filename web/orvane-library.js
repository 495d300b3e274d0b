// The page's side of the browser build, as an emscripten JavaScript library (--js-library): the
// functions the C++ declares extern "C" and calls. (A main module cannot carry EM_JS functions
// with this emscripten, so they all live here; each names its wasm signature, __sig, which a
// main module needs to hand it to side modules.)
//
//   orvane_fetch_*      transfers on fetch(), queued until the frame drains them
//                       (engine/net/TransportFetch.cpp)
//   orvane_storage_*    the persistent data folder in IndexedDB (engine/platform/BrowserStorage.cpp)
//   orvane_local_*      the page's local storage, for the stored settings (StoredSettings.cpp)
//   orvane_page_*       the canvas and the page's hooks (web/BrowserMain.cpp)

mergeInto(LibraryManager.library, {
  // ---- transfers

  // Starts a fetch; returns its number (> 0). `headers` holds name and value each followed by a
  // line feed. The time-out and the stall check end the fetch through its AbortController.
  orvane_fetch_start__sig: 'iiiiiiiii',
  orvane_fetch_start: function (method, url, headers, body, bodyLength, timeoutMs, lowSpeedLimit, lowSpeedTime) {
    var F = Module['orvaneFetch'] || (Module['orvaneFetch'] = {next: 1, live: {}, events: []});
    var id = F.next++;
    var t = {controller: new AbortController(), ended: false, why: null, windowBytes: 0,
             slowSince: performance.now(), timer: 0, interval: 0};
    F.live[id] = t;
    var end = function (code, text) {
      if (t.ended) return;
      t.ended = true;
      if (t.timer) clearTimeout(t.timer);
      if (t.interval) clearInterval(t.interval);
      delete F.live[id];
      F.events.push([id, 2, code, text]);
    };
    var list = UTF8ToString(headers).split('\n');
    var h = new Headers();
    try {
      for (var i = 0; i + 1 < list.length; i += 2) h.append(list[i], list[i + 1]);
    } catch (e) {
      end(1, 'WebRequest: the browser refused a request header: ' + e.message);
      return id;
    }
    var init = {method: UTF8ToString(method), headers: h, signal: t.controller.signal, cache: 'no-store',
                redirect: 'follow'};
    if (init.method !== 'GET' && init.method !== 'HEAD') init.body = HEAPU8.slice(body, body + bodyLength);
    if (timeoutMs > 0) {
      t.timer = setTimeout(function () { t.why = [2, 'Timeout was reached']; t.controller.abort(); }, timeoutMs);
    }
    if (lowSpeedLimit > 0 && lowSpeedTime > 0) {
      // curl's rule: the transfer ends once it has moved fewer than lowSpeedLimit bytes a second
      // for lowSpeedTime seconds in a row.
      t.interval = setInterval(function () {
        var now = performance.now();
        if (t.windowBytes >= lowSpeedLimit) t.slowSince = now;
        t.windowBytes = 0;
        if (now - t.slowSince >= lowSpeedTime * 1000) {
          t.why = [3, 'Operation too slow. Less than ' + lowSpeedLimit + ' bytes/sec transferred the last ' +
                      lowSpeedTime + ' seconds'];
          t.controller.abort();
        }
      }, 1000);
    }
    fetch(UTF8ToString(url), init).then(function (response) {
      if (t.ended) return;
      var lines = '';
      response.headers.forEach(function (value, name) { lines += name + ': ' + value + '\r\n'; });
      F.events.push([id, 0, response.status, response.statusText, lines]);
      if (!response.body) {
        end(0, '');
        return;
      }
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (next) {
          if (t.ended) return;
          if (next.done) {
            end(0, '');
            return;
          }
          t.windowBytes += next.value.length;
          F.events.push([id, 1, next.value]);
          return pump();
        });
      };
      return pump();
    }).catch(function (e) {
      if (t.why) end(t.why[0], t.why[1]);
      else end(1, (e && e.message) ? String(e.message) : String(e));
    });
    return id;
  },

  // Ends a fetch at once; nothing more of it is queued.
  orvane_fetch_abort__sig: 'vi',
  orvane_fetch_abort: function (id) {
    var F = Module['orvaneFetch'];
    var t = F && F.live[id];
    if (!t) return;
    t.ended = true;
    if (t.timer) clearTimeout(t.timer);
    if (t.interval) clearInterval(t.interval);
    delete F.live[id];
    t.controller.abort();
  },

  // Hands every queued event to C++ (orvane_fetch_head, _piece, _end), in the order they came.
  orvane_fetch_drain__deps: ['malloc', 'free'],
  orvane_fetch_drain__sig: 'v',
  orvane_fetch_drain: function () {
    var F = Module['orvaneFetch'];
    if (!F || F.events.length === 0) return;
    var events = F.events;
    F.events = [];
    for (var i = 0; i < events.length; ++i) {
      var e = events[i];
      if (e[1] === 1) {
        var piece = e[2];
        var at = _malloc(Math.max(1, piece.length));
        HEAPU8.set(piece, at);
        Module['_orvane_fetch_piece'](e[0], at, piece.length);
        _free(at);
      } else if (e[1] === 0) {
        var statusText = allocateUTF8(e[3]);
        var lines = allocateUTF8(e[4]);
        Module['_orvane_fetch_head'](e[0], e[2], statusText, lines);
        _free(statusText);
        _free(lines);
      } else {
        var error = allocateUTF8(e[3]);
        Module['_orvane_fetch_end'](e[0], e[2], error);
        _free(error);
      }
    }
  },

  // ---- the persistent data folder

  // IDBFS at the folder, filled from IndexedDB; then orvane_storage_loaded(error text). From then
  // on every rename into or out of the folder and every removal in it starts a save (every
  // atomic write ends in a rename); saves do not overlap, and what changes during one is saved by
  // the next.
  orvane_storage_mount__deps: ['$FS', '$IDBFS', '$PATH_FS', 'malloc', 'free'],
  orvane_storage_mount__sig: 'vi',
  orvane_storage_mount: function (folderText) {
    var folder = UTF8ToString(folderText);
    var describe = function (err) {
      if (!err) return '';
      var message = err.message || String(err);
      return err.name && err.name !== message ? err.name + ': ' + message : message;
    };
    var S = Module['orvaneStorage'] = {folder: folder, saving: false, again: false, error: '', quota: false,
                                       saves: 0, failures: 0, waiting: []};
    try {
      FS.mkdir(folder);
    } catch (e) {
      // There already.
    }
    // IDBFS's own reconcile (this emscripten's) never calls back when IndexedDB aborts its
    // transaction, as it does for want of room: the save would wait for ever. This one ends
    // every save with the transaction: complete, or failed with its error (a failed save is
    // undone whole, so IndexedDB keeps the folder as the save before left it).
    IDBFS.reconcile = function (src, dst, callback) {
      var create = [], remove = [];
      Object.keys(src.entries).forEach(function (key) {
        var e = src.entries[key], e2 = dst.entries[key];
        if (!e2 || e['timestamp'].getTime() != e2['timestamp'].getTime()) create.push(key);
      });
      Object.keys(dst.entries).forEach(function (key) { if (!src.entries[key]) remove.push(key); });
      if (!create.length && !remove.length) return callback(null);
      var finished = false, failed = null, transaction;
      var finish = function (err) {
        if (finished) return;
        finished = true;
        callback(err || null);
      };
      try {
        transaction = (src.type === 'remote' ? src.db : dst.db).transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      } catch (e) {
        return finish(e);
      }
      var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
      var note = function (err) {
        if (!err || failed) return;
        failed = err;
        try { transaction.abort(); } catch (e) { /* over already */ }
      };
      transaction.onerror = function (e) {
        note((e.target && e.target.error) || transaction.error || new Error('IndexedDB refused a write'));
        e.preventDefault();
      };
      transaction.onabort = function () { finish(transaction.error || failed || new Error('the save was aborted')); };
      transaction.oncomplete = function () { finish(failed); };
      // Once a step failed the transaction is aborted and takes no more requests (IDBFS's own
      // steps throw then): none is made.
      var step = function (run) {
        if (failed) return;
        try { run(); } catch (e) { note(e); }
      };
      create.sort().forEach(function (path) {
        step(function () {
          if (dst.type === 'local') {
            IDBFS.loadRemoteEntry(store, path, function (err, entry) {
              if (err) return note(err);
              IDBFS.storeLocalEntry(path, entry, note);
            });
            return;
          }
          // The folder was listed when the save began; a file removed or renamed away since (an
          // atomic write's temporary file) is not stored: the removal starts the next save.
          if (!FS.analyzePath(path).exists) return;
          IDBFS.loadLocalEntry(path, function (err, entry) {
            if (err) return note(err);
            step(function () { IDBFS.storeRemoteEntry(store, path, entry, note); });
          });
        });
      });
      remove.sort().reverse().forEach(function (path) {
        step(function () {
          if (dst.type === 'local') IDBFS.removeLocalEntry(path, note);
          else IDBFS.removeRemoteEntry(store, path, note);
        });
      });
    };
    FS.mount(IDBFS, {}, folder);
    var under = function (path) { return path === folder || path.indexOf(folder + '/') === 0; };
    S.save = function () {
      if (S.saving) {
        S.again = true;
        return;
      }
      S.saving = true;
      S.again = false;
      FS.syncfs(false, function (err) {
        S.saving = false;
        if (err) {
          S.failures++;
          S.quota = !!(err && err.name === 'QuotaExceededError');
          S.error = describe(err);
        } else {
          S.saves++;
          S.quota = false;
          S.error = '';
        }
        if (S.again) S.save();
        else S.waiting.splice(0).forEach(function (f) { f(); });
      });
    };
    // Resolves once no save runs or waits (for the page and its tests).
    S.idle = function () {
      return new Promise(function (resolve) {
        if (!S.saving && !S.again) resolve();
        else S.waiting.push(resolve);
      });
    };
    FS.syncfs(true, function (err) {
      // The file system's own calls, wrapped: the C library's rename, unlink and rmdir reach them.
      var rename = FS.rename, unlink = FS.unlink, rmdir = FS.rmdir;
      FS.rename = function (from, to) {
        rename(from, to);
        if (under(PATH_FS.resolve(from)) || under(PATH_FS.resolve(to))) S.save();
      };
      FS.unlink = function (path) {
        unlink(path);
        if (under(PATH_FS.resolve(path))) S.save();
      };
      FS.rmdir = function (path) {
        rmdir(path);
        if (under(PATH_FS.resolve(path))) S.save();
      };
      var text = allocateUTF8(describe(err));
      Module['_orvane_storage_loaded'](text);
      _free(text);
    });
  },

  orvane_storage_save__sig: 'v',
  orvane_storage_save: function () { if (Module['orvaneStorage']) Module['orvaneStorage'].save(); },

  // 0: a save runs or waits; 1: the latest save failed for want of room; 2: saves that succeeded;
  // 3: saves that failed.
  orvane_storage_state__sig: 'ii',
  orvane_storage_state: function (what) {
    var S = Module['orvaneStorage'];
    if (!S) return 0;
    if (what === 0) return (S.saving || S.again) ? 1 : 0;
    if (what === 1) return S.quota ? 1 : 0;
    if (what === 2) return S.saves;
    return S.failures;
  },

  // The latest save's error text, for the caller to free.
  orvane_storage_error__sig: 'i',
  orvane_storage_error: function () {
    var S = Module['orvaneStorage'];
    return allocateUTF8(S ? S.error : '');
  },

  // ---- local storage (stored settings): a copy the caller frees, 0 when the key is not stored,
  // -1 when the page may not use its local storage (private modes, sandboxed frames, Node)

  orvane_local_read__sig: 'ii',
  orvane_local_read: function (key) {
    try {
      var text = window.localStorage.getItem(UTF8ToString(key));
      return text === null ? 0 : allocateUTF8(text);
    } catch (e) {
      return -1;
    }
  },
  orvane_local_write__sig: 'iii',
  orvane_local_write: function (key, text) {
    try {
      window.localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
      return 1;
    } catch (e) {
      return 0;
    }
  },

  // ---- the page

  // Copies an RGBA frame (row 0 at the top) into the page's canvas and tells the page.
  orvane_page_present__sig: 'viii',
  orvane_page_present: function (pixels, width, height) {
    var canvas = Module['canvas'];
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
    if (Module['onFrameDrawn']) Module['onFrameDrawn']();
  },
  orvane_page_started__sig: 'v',
  orvane_page_started: function () { if (Module['onAppStarted']) Module['onAppStarted'](); },
  orvane_page_stopped__sig: 'vi',
  orvane_page_stopped: function (frame) { if (Module['onStopped']) Module['onStopped'](frame); },
  // The package data folder's address: the page's folder name resolved against the page.
  orvane_page_package__sig: 'i',
  orvane_page_package: function () {
    var name = Module['orvanePackage'] || 'package';
    return allocateUTF8(new URL(name, location.href).href.replace(/\/+$/, ''));
  },
  // A number the page set on Module (0 when none).
  orvane_page_number__sig: 'di',
  orvane_page_number: function (name) { return Number(Module[UTF8ToString(name)]) || 0; }
});
