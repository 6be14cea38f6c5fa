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
    if (event.isTrusted && input) input.postMessage(JSON.stringify({ top: isTop, origin: self.origin }));
  };
  window.addEventListener("mousedown", noteInput, true);
  window.addEventListener("keydown", noteInput, true);

  // Whether the user's input is what is running now: read here, where the
  // page's own script cannot redefine it.
  var activation = navigator.userActivation;
  var byInput = function () {
    return !!(activation && activation.isActive);
  };
  // The web app's standard Notification withdraws one it showed.
  var withdraw = handlers.olvaryWithdraw;
  document.addEventListener("olvary-host-withdraw", function (event) {
    if (typeof event.detail !== "string" || !withdraw || !isTop) return;
    withdraw.postMessage(JSON.stringify({ ref: event.detail, origin: self.origin }));
  });

  var open = handlers.olvaryOpen;
  document.addEventListener("olvary-host-open", function (event) {
    if (typeof event.detail !== "string" || !open) return;
    open.postMessage(JSON.stringify({ url: event.detail, origin: self.origin, top: isTop, input: byInput() }));
  });

  // Clicks on download links, scripted or not, so that the host knows which
  // frame a download comes from. Links outside the document are reported by
  // the page bridge's click().
  var download = handlers.olvaryDownload;
  var reportDownload = function (url) {
    if (typeof url === "string" && url && download)
      download.postMessage(JSON.stringify({ url: url, origin: self.origin, top: isTop }));
  };
  window.addEventListener("click", function (event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.localName === "a" && node.hasAttribute && node.hasAttribute("download") && node.href) {
        reportDownload(node.href);
        return;
      }
    }
  }, true);
  document.addEventListener("olvary-host-download", function (event) {
    reportDownload(event.detail);
  });
})();
