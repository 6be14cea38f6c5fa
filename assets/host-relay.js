// Runs in the host's own script world in every frame. Forwards the page's calls
// to the host together with this frame's own address and origin, which the page
// cannot change from its world, and hands the host's reply text back to the
// page. It also tells the host which frame the user's input went to and which
// window-opening calls the frame makes.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.olvary;
  if (!host) return;
  var MAX_CALL = 1048576;
  var isTop = window.top === window;

  // The page bridge writes the id first; reading it needs no parse of the rest.
  function callId(text) {
    var match = /^\{"id":(\d{1,15})[,}]/.exec(text.slice(0, 24));
    return match ? Number(match[1]) : null;
  }

  document.addEventListener("olvary-host-request", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    var id = callId(text);
    var answer = function (reply) {
      document.dispatchEvent(new CustomEvent("olvary-host-reply", { detail: reply }));
    };
    var refuse = function (error) {
      answer(JSON.stringify({ id: id, ok: false, error: error }));
    };
    if (text.length > MAX_CALL) {
      refuse("command call too large: more than " + MAX_CALL + " bytes");
      return;
    }
    var message = JSON.stringify({ id: id, request: text, url: location.href, origin: self.origin });
    host.postMessage(message).then(function (reply) {
      answer(String(reply));
    }, function (error) {
      refuse(String(error && error.message || error));
    });
  });

  var input = handlers.olvaryInput;
  var noteInput = function (event) {
    if (event.isTrusted && input) input.postMessage(isTop);
  };
  window.addEventListener("mousedown", noteInput, true);
  window.addEventListener("keydown", noteInput, true);

  // The web app's standard Notification withdraws one it showed.
  var withdraw = handlers.olvaryWithdraw;
  document.addEventListener("olvary-host-withdraw", function (event) {
    if (typeof event.detail !== "string" || !withdraw || !isTop) return;
    withdraw.postMessage(JSON.stringify({ ref: event.detail, origin: self.origin }));
  });

  var open = handlers.olvaryOpen;
  document.addEventListener("olvary-host-open", function (event) {
    if (typeof event.detail !== "string" || !open) return;
    open.postMessage(JSON.stringify({ url: event.detail, origin: self.origin }));
  });
})();
