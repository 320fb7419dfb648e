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
  // reads as granted on this platform.
  function HostNotification(title, options) {
    options = options || {};
    this.title = String(title);
    this.body = options.body === undefined ? '' : String(options.body);
    host.invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } }).catch(function () {});
  }
  HostNotification.permission = 'granted';
  HostNotification.requestPermission = function (cb) {
    if (typeof cb === 'function') cb('granted');
    return Promise.resolve('granted');
  };
  HostNotification.prototype.close = function () {};
  HostNotification.prototype.addEventListener = function () {};
  HostNotification.prototype.removeEventListener = function () {};
  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: true, configurable: true });

  // Elements carrying data-quorvane-drag-region move their window.
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !e.target || !e.target.hasAttribute) return;
    if (!e.target.hasAttribute('data-quorvane-drag-region')) return;
    e.preventDefault();
    host.invoke('plugin:window|start_dragging', {}).catch(function () {});
  });
})();
