// The page side of the host bridge, injected at document start into the top
// frame of every window. The reply-capable message handler answers a JSON
// text {ok, value} or {ok, error}; a failure reaches the page as the host's
// text, unchanged. The per-window token stays in this closure: frames and
// scripts that cannot reach this object cannot call the host.
(function () {
  'use strict';
  var TOKEN = @TOKEN@;
  var LABEL = @LABEL@;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvane;
  if (!channel || window.__QUORVANE__) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  // A long message goes in parts of at most PART characters ("\x01" id ":"
  // text, the last one "\x01" id "." text), each sent once the host has
  // taken the one before: the host copies every message out of this page on
  // its main thread, and short copies let its other calls go on meanwhile.
  var PART = 262144;
  var nextPartId = 0;
  function send(message) {
    if (message.length <= PART) return post(message);
    var id = String(++nextPartId);
    var pos = 0;
    function next() {
      var end = Math.min(pos + PART, message.length);
      // Never split a surrogate pair between two parts.
      if (end < message.length) {
        var c = message.charCodeAt(end - 1);
        if (c >= 0xd800 && c <= 0xdbff) end -= 1;
      }
      var last = end >= message.length;
      var part = '\u0001' + id + (last ? '.' : ':') + message.slice(pos, end);
      pos = end;
      return post(part).then(function (raw) {
        if (last) return raw;
        var answer = JSON.parse(raw);
        return answer.ok ? next() : raw;
      });
    }
    return next();
  }

  function invoke(cmd, payload) {
    var message;
    try {
      message = JSON.stringify({ token: TOKEN, cmd: String(cmd), payload: payload === undefined ? {} : payload });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return send(message).then(
      function (raw) {
        var answer = JSON.parse(raw);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      function (e) {
        throw e && e.message !== undefined ? e.message : String(e);
      }
    );
  }

  // Called by the host (evaluate_javascript) for every event addressed to
  // this window; `target` is this window's label, or null for a broadcast.
  function deliver(event, payload, target) {
    listeners.forEach(function (l, id) {
      if (l.event !== event) return;
      if (l.label !== null && target !== null && target !== l.label) return;
      try {
        l.fn({ event: event, id: id, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  var host = Object.freeze({
    label: LABEL,
    invoke: invoke,
    on: function (id, event, fn, label) {
      listeners.set(id, { event: String(event), fn: fn, label: label === undefined ? null : label });
    },
    off: function (id) {
      listeners.delete(id);
    },
    deliver: deliver,
  });
  Object.defineProperty(window, '__QUORVANE__', { value: host, writable: false, configurable: false });
})();
