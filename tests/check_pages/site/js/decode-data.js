// Puts back the addresses that the pages keep coded in data attributes, as the usual
// decoders of those forms do.
(function () {
  document.querySelectorAll('[data-cfemail]').forEach(function (e) {
    var hex = e.getAttribute('data-cfemail');
    var key = parseInt(hex.substr(0, 2), 16);
    var text = '';
    for (var i = 2; i < hex.length; i += 2)
      text += String.fromCharCode(parseInt(hex.substr(i, 2), 16) ^ key);
    e.textContent = text;
  });
  document.querySelectorAll('[data-b64]').forEach(function (e) {
    e.textContent = atob(e.getAttribute('data-b64'));
  });
  document.querySelectorAll('[data-rot13]').forEach(function (e) {
    e.textContent = e.getAttribute('data-rot13').replace(/[a-z]/gi, function (c) {
      var base = c <= 'Z' ? 65 : 97;
      return String.fromCharCode((c.charCodeAt(0) - base + 13) % 26 + base);
    });
  });
})();
