// Page scripts of the shell plugins: the link opener, desktop notifications
// and window dragging. Injected after the bridge, top frame only.
(function () {
  'use strict';
  var host = window.__QUORVANE__;
  if (!host) return;

  // Link opener: a primary click not already handled, without Meta or Alt,
  // on a link with target "_blank" or any link with Ctrl or Shift, goes to
  // the system's default handler when its scheme is http, https, mailto or tel.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    host.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });

  // Notifications go to the desktop's notification service; the permission
  // reads as granted on this platform. As the Notification interface says,
  // "show" fires once the service took it and "error" when it could not be
  // shown (no service, or none answering); the error's reason is the
  // event's "message".
  function HostNotification(title, options) {
    options = options || {};
    this.title = String(title);
    this.body = options.body === undefined ? '' : String(options.body);
    this.onshow = null;
    this.onerror = null;
    this._listeners = { show: [], error: [] };
    var self = this;
    host.invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } }).then(
      function () { self._fire('show', ''); },
      function (e) { self._fire('error', typeof e === 'string' ? e : String((e && e.message) || e)); });
  }
  HostNotification.permission = 'granted';
  HostNotification.requestPermission = function (cb) {
    if (typeof cb === 'function') cb('granted');
    return Promise.resolve('granted');
  };
  HostNotification.prototype.close = function () {};
  HostNotification.prototype._fire = function (type, message) {
    var event = new Event(type);
    if (type === 'error') event.message = message;
    var handler = this['on' + type];
    var listeners = this._listeners[type].slice();
    if (typeof handler === 'function') handler.call(this, event);
    for (var i = 0; i < listeners.length; i++) listeners[i].call(this, event);
  };
  HostNotification.prototype.addEventListener = function (type, fn) {
    var list = this._listeners[type];
    if (list && typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
  };
  HostNotification.prototype.removeEventListener = function (type, fn) {
    var list = this._listeners[type];
    var at = list ? list.indexOf(fn) : -1;
    if (at >= 0) list.splice(at, 1);
  };
  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: true, configurable: true });

  // Elements carrying data-quorvane-drag-region move their window.
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !e.target || !e.target.hasAttribute) return;
    if (!e.target.hasAttribute('data-quorvane-drag-region')) return;
    e.preventDefault();
    host.invoke('plugin:window|start_dragging', {}).catch(function () {});
  });
})();
