// The WebView2 host's relay (Windows): hands the page bridge's calls to the
// runtime's message channel and the host's replies back. The host learns the
// calling document's address from the runtime itself, not from this script.
(function () {
  var channel = window.chrome && window.chrome.webview;
  if (!channel || window.top !== window) return;
  var MAX_CALL = 1048576;

  function callId(text) {
    var match = /^\{"id":(\d{1,15})[,}]/.exec(text.slice(0, 24));
    return match ? Number(match[1]) : null;
  }
  function answer(reply) {
    document.dispatchEvent(new CustomEvent("olvary-host-reply", { detail: reply }));
  }

  document.addEventListener("olvary-host-request", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    if (text.length > MAX_CALL) {
      answer(JSON.stringify({ id: callId(text), ok: false, error: "command call too large: more than " + MAX_CALL + " bytes" }));
      return;
    }
    channel.postMessage(text);
  });
  channel.addEventListener("message", function (event) {
    if (typeof event.data === "string") answer(event.data);
  });
})();
