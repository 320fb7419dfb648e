// The page side of the host bridge, injected at document start into the top
// frame of every window. The reply-capable message handler answers a JSON
// text {ok, value} or {ok, error} (as the reply's error message, see post()
// below); a failure reaches the page as the host's text, unchanged. The per-window token stays in this closure: frames and
// scripts that cannot reach this object cannot call the host.
(function () {
  'use strict';
  var TOKEN = @TOKEN@;
  var LABEL = @LABEL@;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvane;
  if (!channel || window.__QUORVANE__) return;
  var postMessage = channel.postMessage.bind(channel);
  var listeners = new Map();

  // The host answers with the engine's error message, a plain string. An
  // answer as a value would have to be made in the script context the
  // engine keeps for script messages, which it drops after some seconds
  // without messages; a value made in a dropped one, answering a call that
  // took longer than that, corrupts the host's memory. An answer is the
  // text of a JSON object; the engine's own failures are prose.
  function post(message) {
    return postMessage(message).then(null, function (e) {
      var text = typeof e === 'string' ? e : e && e.message;
      if (typeof text === 'string' && text.charAt(0) === '{') return text;
      throw e;
    });
  }

  // This page's name for itself: its call names and part ids begin with it,
  // so that none of them ever meets another page's, even after a reload
  // (the engine may hand the host this page's last messages after the next
  // page's first ones). At most 14 letters and digits.
  var SESSION = (function () {
    var r = new Uint32Array(2);
    crypto.getRandomValues(r);
    return r[0].toString(36) + r[1].toString(36);
  })();

  // A long message goes in parts of at most PART characters ("\x01" id ":"
  // text, the last one "\x01" id "." text, the id being SESSION "-" and a
  // number), each sent once the host has taken the one before: the host
  // copies every message out of this page on its main thread, and short
  // copies let its other calls go on meanwhile.
  var PART = 262144;
  var nextPartId = 0;
  // The host carries out whole messages in the order they arrive, and a
  // page's calls must be carried out in the order it made them: while a
  // message goes in parts, the messages after it wait until its last part
  // is sent. Settled once that is so for every message sent so far; null
  // when nothing waits.
  var sending = null;
  // The host reads no message over LIMIT bytes of UTF-8; one that long is
  // refused here, with the host's own text, before any of it is sent.
  var LIMIT = 64 * 1048576;
  function utf8Length(text) {
    var n = text.length;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c < 0x80) continue;
      if (c < 0x800) {
        n += 1;
      } else if (c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        n += 2;  // a surrogate pair: two units, four bytes
        i += 1;
      } else {
        n += 2;  // three bytes (a lone surrogate is written as U+FFFD)
      }
    }
    return n;
  }
  function tooLarge(bytes) {
    var mb = function (n) { return Math.ceil(n / 1048576); };
    return 'the message to the host is too large (' + mb(bytes) + ' MB; the limit is ' + mb(LIMIT) + ' MB)';
  }
  function send(message) {
    if (!sending && message.length <= PART) return post(message);
    // UTF-8 takes at least a byte per unit and at most three: only a
    // message near the limit needs counting.
    if (message.length * 3 > LIMIT) {
      // ASCII (base64 attachments, mostly) is as long in bytes, and a
      // search for anything else is much faster than counting.
      var bytes = /[^\u0000-\u007f]/.test(message) ? utf8Length(message) : message.length;
      if (bytes > LIMIT) return Promise.reject(tooLarge(bytes));
    }
    var release;
    var turn = new Promise(function (resolve) { release = resolve; });
    var before = sending;
    sending = turn;
    function sent() {
      if (sending === turn) sending = null;
      release();
    }
    function go() {
      try {
        if (message.length > PART) return sendParts(message, sent);
        var answer = post(message);
        sent();
        return answer;
      } catch (e) {
        sent();  // the messages after it do not wait for one never sent
        throw e;
      }
    }
    return before ? before.then(go) : go();
  }
  // Sends `message` in parts, and calls `sent` once its last part is sent
  // or it has failed.
  function sendParts(message, sent) {
    var id = SESSION + '-' + ++nextPartId;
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
      var answer = post(part);
      if (last) {
        sent();
        return answer;
      }
      return answer.then(function (raw) {
        var taken = false;
        try {
          taken = JSON.parse(raw).ok === true;
        } catch (e) {
          taken = false;
        }
        if (taken) return next();
        sent();
        return raw;
      }).then(null, function (e) {
        sent();
        throw e;
      });
    }
    return next();
  }

  // Every call has a name of its own: a large answer comes ahead of the
  // reply {"sent": true} as calls of part() with the name and a chunk of the
  // answer's JSON text, the last one marked: the host's web extension hands
  // over the whole text as one last chunk, and without it the host sends
  // scripts of chunks.
  var nextCall = 0;
  var waiting = new Map();
  var chunks = new Map();
  // The web extension calls part() from outside any of the page's tasks,
  // and the engine runs the reactions of a settled promise only once a task
  // ends: a message to ourselves is such a task, should nothing else come.
  var wake = new MessageChannel();
  // The name under which the host hands over a large event's text, as an
  // answer's: its payload comes as text to parse, never inside a script (a
  // script is compiled, and the engine keeps what it compiled).
  var EVENT_CALL = '-event';
  wake.port1.onmessage = function () {};
  function part(p) {
    var call = p[0];
    if (call === EVENT_CALL) {
      // A large event, as text: {event, payload, target, kept}.
      var e;
      try {
        e = JSON.parse(p[1]);
      } catch (err) {
        console.error(err);
        return;
      }
      deliver(e.event, e.payload, e.target === undefined ? null : e.target, e.kept === true);
      if (p[3]) wake.port2.postMessage(0);
      return;
    }
    var settle = waiting.get(call);
    if (!settle) return;
    var list = chunks.get(call);
    if (!p[2]) {
      if (!list) chunks.set(call, (list = []));
      list.push(p[1]);
      return;
    }
    chunks.delete(call);
    waiting.delete(call);
    var answer;
    try {
      answer = JSON.parse(list ? list.join('') + p[1] : p[1]);
    } catch (e) {
      answer = { ok: false, error: String(e && e.message !== undefined ? e.message : e) };
    }
    settle(answer);
    if (p[3]) wake.port2.postMessage(0);
  }

  function invoke(cmd, payload) {
    var message;
    var call = SESSION + '.' + ++nextCall;
    try {
      message = JSON.stringify({ token: TOKEN, cmd: String(cmd), payload: payload === undefined ? {} : payload, call: call });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return new Promise(function (resolve, reject) {
      waiting.set(call, resolve);
      send(message)
        .then(function (raw) {
          var answer = JSON.parse(raw);
          if (answer.sent === true) return;  // part() has it, or will
          waiting.delete(call);
          resolve(answer);
        })
        .then(null, function (e) {
          waiting.delete(call);
          chunks.delete(call);
          reject(e && e.message !== undefined ? e.message : String(e));
        });
    }).then(function (answer) {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // Events the host kept from before this page listened, sent right after
  // the answer to its listen call: the two travel apart, so one that comes
  // before its listener is in place waits here for the first listener of
  // its event, and so does every later event of that name meanwhile (it
  // is newer than the kept one).
  var held = [];

  function call(l, id, event, payload) {
    try {
      l.fn({ event: event, id: id, payload: payload });
    } catch (e) {
      console.error(e);
    }
  }

  // Called by the host (evaluate_javascript) for every event addressed to
  // this window; `target` is this window's label, or null for a broadcast;
  // `kept` for an event the host kept from before this page listened.
  function deliver(event, payload, target, kept) {
    var heard = false;
    listeners.forEach(function (l, id) {
      if (l.event !== event) return;
      if (l.label !== null && target !== null && target !== l.label) return;
      heard = true;
      call(l, id, event, payload);
    });
    var waits = kept === true || held.some(function (h) {
      return h.event === event;
    });
    if (!heard && waits) held.push({ event: event, payload: payload, target: target });
  }

  var host = Object.freeze({
    label: LABEL,
    invoke: invoke,
    on: function (id, event, fn, label) {
      var l = { event: String(event), fn: fn, label: label === undefined ? null : label };
      listeners.set(id, l);
      var waiting = held.filter(function (h) {
        return h.event === l.event && (l.label === null || h.target === null || h.target === l.label);
      });
      if (!waiting.length) return;
      held = held.filter(function (h) {
        return waiting.indexOf(h) < 0;
      });
      waiting.forEach(function (h) {
        call(l, id, h.event, h.payload);
      });
    },
    off: function (id) {
      listeners.delete(id);
    },
    deliver: deliver,
    part: part,
  });
  Object.defineProperty(window, '__QUORVANE__', { value: host, writable: false, configurable: false });
})();
