// Page-side half of the host command bridge: window.__olvaryHost.invoke(command, args)
// returns a promise of the command's JSON result, rejected with the host's error text.
// Calls travel as JSON text in DOM events to the host relay, which lives in a
// script world of its own; the page cannot reach the host's message handler directly.
(function () {
  if (window.__olvaryHost) return;
  var REQUEST = "olvary-host-request";
  var REPLY = "olvary-host-reply";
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
