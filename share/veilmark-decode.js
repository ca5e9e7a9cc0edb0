/* Veilmark decoder: puts back the texts and the mail, phone and text-message links that
   Veilmark's script-free form carries coded in data attributes, in place of the no-script
   text the elements hold until then. Include once per page:
     <script src="veilmark-decode.js" defer></script>
   It sets text and link targets through the DOM only (no eval, no innerHTML, no
   document.write), so it runs under a Content-Security-Policy of script-src 'self' and under
   Trusted Types. A link target is set only for the schemes below, nothing that can run
   (javascript:, data: and every other scheme are refused, and the link stays without one). */
(function () {
  'use strict';

  var TEXT = 'data-veilmark';
  var LINK = 'data-veilmark-href';
  var XLINK = 'data-veilmark-xlink-href';  // an svg link's xlink:href
  // The scheme at the very start: no blank or control character may stand before it.
  var CARRIED = /^(?:mailto|tel|sms):/i;

  // The key is the first eight hex digits; each byte after it is XOR'd with the top byte of a
  // 32-bit linear congruential generator started from the key.
  function decode(coded) {
    if (!/^(?:[0-9a-fA-F]{2}){4,}$/.test(coded)) return null;
    var state = parseInt(coded.slice(0, 8), 16) >>> 0;
    var bytes = new Uint8Array((coded.length - 8) / 2);
    for (var i = 0; i < bytes.length; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      bytes[i] = parseInt(coded.substr(8 + i * 2, 2), 16) ^ (state >>> 24);
    }
    return new TextDecoder('utf-8').decode(bytes);
  }

  // Each element on its own: one that cannot be decoded leaves the others to be decoded, and
  // the console hears of it once.
  var failed = null;
  function each(selector, decodeOne) {
    var found = document.querySelectorAll(selector);
    for (var i = 0; i < found.length; i++) {
      try {
        decodeOne(found[i]);
      } catch (e) {
        if (failed === null) failed = e;
      }
    }
  }

  function setTarget(link, name) {
    var target = decode(link.getAttribute(name));
    link.removeAttribute(name);
    if (target === null || !CARRIED.test(target)) return;
    // Through the attribute: an svg link's href property has only a getter.
    if (name === XLINK) {
      link.setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', target);
    } else {
      link.setAttribute('href', target);
    }
  }

  function run() {
    each('a[' + LINK + ']', function (link) { setTarget(link, LINK); });
    each('a[' + XLINK + ']', function (link) { setTarget(link, XLINK); });
    each('[' + TEXT + ']', function (element) {
      var text = decode(element.getAttribute(TEXT));
      element.removeAttribute(TEXT);
      if (text !== null) element.textContent = text;
    });
    if (failed !== null && window.console) {
      console.error('veilmark-decode: an element could not be decoded:', failed);
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', run);
  } else {
    run();
  }
})();
