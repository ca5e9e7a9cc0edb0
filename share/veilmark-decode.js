/* Veilmark decoder: puts back the texts and the mail, phone and text-message links that
   Veilmark's script-free form carries coded in data attributes, in place of the no-script
   text the elements hold until then. Include once per page:
     <script src="veilmark-decode.js" defer></script>
   It sets text and link targets through DOM properties only (no eval, no innerHTML, no
   document.write), so it runs under a Content-Security-Policy of script-src 'self' and under
   Trusted Types. A link target is set only for the schemes below, nothing that can run
   (javascript:, data: and every other scheme are refused, and the link stays without one). */
(function () {
  'use strict';

  var TEXT = 'data-veilmark';
  var LINK = 'data-veilmark-href';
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

  function run() {
    var links = document.querySelectorAll('a[' + LINK + ']');
    for (var i = 0; i < links.length; i++) {
      var target = decode(links[i].getAttribute(LINK));
      if (target !== null && CARRIED.test(target)) links[i].href = target;
      links[i].removeAttribute(LINK);
    }
    var texts = document.querySelectorAll('[' + TEXT + ']');
    for (var j = 0; j < texts.length; j++) {
      var text = decode(texts[j].getAttribute(TEXT));
      if (text !== null) texts[j].textContent = text;
      texts[j].removeAttribute(TEXT);
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', run);
  } else {
    run();
  }
})();
