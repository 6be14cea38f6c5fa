(function () {
  var FLAG_KEY = "olvary-desktop-quick-add";
  var ADD_BOX = 'input[placeholder="Add a task\u2026"]';
  var LINK = 'a[target="_blank"][href]';
  var POLL_MS = 100;
  var POLL_LIMIT = 100;

  function focusBox(box) {
    box.focus();
    box.select();
  }

  window.__OLVARY_DESKTOP__ = {
    notify: function (title, body) {
      var host = window.__olvaryHost;
      if (!host || typeof host.invoke !== "function") return;
      try {
        return Promise.resolve(host.invoke("notify", { title: String(title), body: String(body) }))
          .then(undefined, function () {});
      } catch (e) {
        return Promise.resolve();
      }
    }
  };

  // Set while this document is already on its way to /app: a second press
  // must not start a second navigation, which an engine may commit as a
  // second history entry.
  var leaving = false;
  window.addEventListener("pageshow", function () { leaving = false; });

  window.__olvaryQuickAdd = function () {
    var box = document.querySelector(ADD_BOX);
    if (box) {
      focusBox(box);
      return;
    }
    sessionStorage.setItem(FLAG_KEY, "1");
    if (leaving) return;
    leaving = true;
    // A navigation the user stopped leaves this document in place: a later
    // press may try again.
    setTimeout(function () { leaving = false; }, 5000);
    location.assign(new URL("/app", location.href).href);
  };

  // WebKit ignores new-tab links inside an embedded view; sending them through
  // window.open lets the host's new-window rule hand them to the browser.
  document.addEventListener("click", function (event) {
    var target = event.target;
    var link = target && target.nodeType === 1 ? target.closest(LINK) : null;
    if (!link || event.defaultPrevented || event.button !== 0) return;
    event.preventDefault();
    var href = link.href;
    if (typeof href !== "string") href = new URL(link.getAttribute("href"), document.baseURI).href;
    window.open(href, "_blank");
  }, true);

  var pending = null;
  try {
    pending = sessionStorage.getItem(FLAG_KEY);
  } catch (e) {}
  if (pending) {
    sessionStorage.removeItem(FLAG_KEY);
    var looks = 0;
    var timer = setInterval(function () {
      var box = document.querySelector(ADD_BOX);
      looks += 1;
      if (box || looks > POLL_LIMIT) clearInterval(timer);
      if (box) focusBox(box);
    }, POLL_MS);
  }
})();
