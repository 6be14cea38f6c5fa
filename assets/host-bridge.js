// Page-side half of the host command bridge: window.__olvaryHost.invoke(command, args)
// returns a promise of the command's JSON result, rejected with the host's error text.
// Calls travel as JSON text in DOM events to the host relay, which lives in a
// script world of its own; the page cannot reach the host's message handler directly.
// window.open also tells the relay the address it opens, so that the host can let
// the web app's own pages open addresses without a user gesture.
(function () {
  if (window.__olvaryHost) return;
  var REQUEST = "olvary-host-request";
  var REPLY = "olvary-host-reply";
  var OPEN = "olvary-host-open";
  var DOWNLOAD = "olvary-host-download";
  var pending = new Map();
  var nextId = 1;
  var doc = document;

  doc.addEventListener(REPLY, function (event) {
    if (typeof event.detail !== "string") return;
    var reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    var call = reply && pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(String(reply.error));
  });

  var nativeOpen = window.open;
  if (typeof nativeOpen === "function") {
    window.open = function open(url) {
      try {
        var address = url === undefined || url === null || url === "" ? "" : new URL(String(url), doc.baseURI).href;
        if (address) doc.dispatchEvent(new CustomEvent(OPEN, { detail: address }));
      } catch (e) {}
      return nativeOpen.apply(window, arguments);
    };
  }

  // A download link clicked by script while outside the document: the
  // relay's click listener cannot see it, so it is reported from here.
  var anchor = window.HTMLAnchorElement && HTMLAnchorElement.prototype;
  var nativeClick = anchor && anchor.click;
  if (typeof nativeClick === "function") {
    anchor.click = function click() {
      try {
        if (!this.isConnected && this.hasAttribute("download") && this.href)
          doc.dispatchEvent(new CustomEvent(DOWNLOAD, { detail: String(this.href) }));
      } catch (e) {}
      return nativeClick.apply(this, arguments);
    };
  }

  Object.defineProperty(window, "__olvaryHost", {
    value: Object.freeze({
      invoke: function (command, args) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          var text = JSON.stringify({ id: id, cmd: String(command), args: args === undefined ? {} : args });
          pending.set(id, { resolve: resolve, reject: reject });
          doc.dispatchEvent(new CustomEvent(REQUEST, { detail: text }));
        });
      }
    })
  });
})();
