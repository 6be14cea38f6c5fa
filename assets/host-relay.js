// Runs in the host's own script world in every frame. Forwards the page's calls
// to the host together with this frame's own address, which the page cannot
// change from its world, and hands the host's reply text back to the page.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.olvary;
  if (!host) return;
  document.addEventListener("olvary-host-request", function (event) {
    if (typeof event.detail !== "string") return;
    var message = JSON.stringify({ request: event.detail, url: location.href });
    var answer = function (text) {
      document.dispatchEvent(new CustomEvent("olvary-host-reply", { detail: text }));
    };
    host.postMessage(message).then(function (reply) {
      answer(String(reply));
    }, function (error) {
      var id = null;
      try {
        id = JSON.parse(event.detail).id;
      } catch (e) {}
      answer(JSON.stringify({ id: id, ok: false, error: String(error && error.message || error) }));
    });
  });
})();
