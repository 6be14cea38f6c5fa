// The standard Notification interface for the web application's own pages:
// permission is "granted" there and "denied" everywhere else, and a new
// Notification is shown through the host's `notify` command, so it follows the
// same rules (shortening, nothing while the window is looked at, the icon and
// the click that brings the window back). The host decides every call again.
(function (appOrigin) {
  var host = window.__olvaryHost;
  if (!host || typeof host.invoke !== "function") return;
  var invoke = host.invoke;
  var NativeEvent = window.Event;
  var NativePromise = window.Promise;
  var permission = location.origin === appOrigin ? "granted" : "denied";
  var NativeMap = window.Map;
  var NativeCustomEvent = window.CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var mapGet = NativeMap.prototype.get;
  var mapSet = NativeMap.prototype.set;
  var mapDelete = NativeMap.prototype["delete"];
  var doc = document;
  // Each notification's name for the host: this document's own prefix and a
  // count, so that a click meant for an earlier document finds nothing here.
  var prefix = Math.random().toString(36).slice(2, 10) + ":";
  var count = 0;
  var shown = new NativeMap();
  var refs = new window.WeakMap();
  var refOf = window.WeakMap.prototype.get;
  var setRef = window.WeakMap.prototype.set;

  // The host tells of a click on one of this document's notifications.
  doc.addEventListener("olvary-notification-click", function (event) {
    var target = typeof event.detail === "string" ? mapGet.call(shown, event.detail) : undefined;
    if (target) fire(target, "click", true);
  });

  function fire(target, type, cancelable) {
    var event = new NativeEvent(type, { cancelable: !!cancelable });
    dispatch.call(target, event);
    var handler = target["on" + type];
    if (typeof handler === "function") {
      try {
        handler.call(target, event);
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    }
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      if (arguments.length < 1)
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      if (options !== undefined && options !== null && typeof options !== "object" && typeof options !== "function")
        throw new TypeError("Failed to construct 'Notification': The provided value is not of type 'NotificationOptions'.");
      super();
      options = options || {};
      var fields = {
        title: String(title),
        body: options.body === undefined ? "" : String(options.body),
        tag: options.tag === undefined ? "" : String(options.tag),
        icon: options.icon === undefined ? "" : String(options.icon),
        lang: options.lang === undefined ? "" : String(options.lang),
        dir: options.dir === undefined ? "auto" : String(options.dir),
        silent: options.silent === undefined ? null : !!options.silent,
        requireInteraction: !!options.requireInteraction,
        data: options.data === undefined ? null : options.data
      };
      for (var name in fields)
        Object.defineProperty(this, name, { value: fields[name], enumerable: true });
      this.onclick = null;
      this.onshow = null;
      this.onclose = null;
      this.onerror = null;
      var self = this;
      if (permission !== "granted") {
        setTimeout(function () { fire(self, "error"); }, 0);
        return;
      }
      var ref = prefix + ++count;
      setRef.call(refs, this, ref);
      mapSet.call(shown, ref, this);
      var sent;
      try {
        sent = invoke("notify", { title: fields.title, body: fields.body, ref: ref });
      } catch (e) {
        sent = NativePromise.reject(e);
      }
      NativePromise.resolve(sent).then(function () { fire(self, "show"); }, function () { fire(self, "error"); });
    }

    close() {
      var ref = refOf.call(refs, this);
      if (!ref || !mapDelete.call(shown, ref)) return;
      doc.dispatchEvent(new NativeCustomEvent("olvary-host-withdraw", { detail: ref }));
      fire(this, "close");
    }

    static get permission() {
      return permission;
    }

    static requestPermission(callback) {
      var answer = NativePromise.resolve(permission);
      if (typeof callback === "function") answer.then(callback);
      return answer;
    }

    static get maxActions() {
      return 0;
    }
  }

  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false
  });
})("__OLVARY_APP_ORIGIN__");
