"""Small odd but real HTML pages: every state a browser's tokenizer goes through.

CASES holds one smallest page per state or odd form; random_page(seed) mixes the same kinds of
pieces at random, the same page for the same seed. Most pages carry a mail address or a
character reference, so that both veilmark commands have something to code near the odd part.
"""

import random

# (name, page): one state or odd form each.
CASES = [
    # Data, and what a tag open that is no tag leaves as text.
    ("data", "<p>Write to a.b+c@example.jp today</p>"),
    ("lt-space", "<p>a < b a@b.jp</p>"),
    ("lt-digit", "<p>x <3 a@b.jp</p>"),
    ("lt-at-end", "<p>a@b.jp<"),
    ("end-tag-open-at-end", "<p>a@b.jp</"),
    ("amp-alone", "<p>a & b & a@b.jp &</p>"),
    ("nul", "<p>a\x00b@c.jp</p>"),
    ("control-chars", "<p>a\tb\x0cc@d.jp\x01</p>"),
    ("crlf", "<p>line a@b.jp\r\nnext\rlast</p>\r\n"),
    ("bom", "\ufeff<p>a@b.jp</p>"),
    # Character references, in text and in attribute values.
    ("refs-text", "<p>&amp &copy &copy; &notit; &notin; &#x41 &#65 &#0; &#x110000; &#128; "
                  "&bogus; &AMP; &#X41; &#xD800; &ampx a@b.jp</p>"),
    ("refs-attr-legacy", '<p title="&copy=x &copyx &copy; &amp &amp= &lt5 &notit">a@b.jp</p>'),
    ("refs-href-legacy", '<a href="/q?a=1&copy=2&amp;b=3&not_x&reg">a@b.jp</a>'),
    ("refs-unquoted", "<p title=&amp&copy;x&lt=1>a@b.jp</p>"),
    ("refs-numeric-attr", '<p title="&#64 &#x40;&#97">x</p>'),
    # RCDATA.
    ("title", "<title>a<b>&amp;c@d.jp</b> &copy</title>"),
    ("title-end-odd", "<title>a@b.jp</titlex></TITLE x=y>after"),
    ("textarea", "<textarea>x<p>a@b.jp &lt; &amp</textarea>"),
    ("textarea-lf", "<textarea>\n\nline a@b.jp</textarea>"),
    ("textarea-crlf", "<textarea>\r\nline a@b.jp</textarea>"),
    ("textarea-unclosed", "<textarea><!-- a@b.jp -->"),
    # Line feed right after a start tag.
    ("pre-lf", "<pre>\n\na@b.jp</pre>"),
    ("listing-lf", "<listing>\na@b.jp</listing>"),
    ("table-lf", "<table>\n<tr>\n<td>a@b.jp</td>\n</tr>\n</table>"),
    ("table-text", "<table>x a@b.jp<tr><td>y</td></tr> \n</table>"),
    # RAWTEXT.
    ("style", '<style>p::after{content:"a@b.jp &amp; </p>"}</style>'),
    ("style-end-odd", "<style>a@b.jp</styl</style/>x"),
    ("xmp", "<xmp><b>a@b.jp</b> &amp;</xmp>"),
    ("iframe", "<iframe><p>a@b.jp</p> &amp;</iframe>"),
    ("noembed", "<noembed><i>a@b.jp</i>&lt;</noembed>"),
    ("noframes", "<noframes><i>a@b.jp</i></noframes>"),
    ("noscript", "<noscript><p>a@b.jp &amp; x</p></noscript>"),
    ("noscript-head", "<head><noscript><style>p{}</style><p>a@b.jp</p></noscript></head>"),
    # Script data with its escaped and double-escaped states.
    ("script", '<script>var m="a@b.jp"; if (a<b) x="</p>";</script>'),
    ("script-escaped",
     "<script><!-- document.write('<script>x</script>') --></script><p>a@b.jp</p>"),
    ("script-double-escaped", "<script><!--<script>a@b.jp</script>b</script><p>c@d.jp</p>"),
    ("script-double-escaped-close", "<script><!--<script></script>--></script>a@b.jp"),
    ("script-escaped-dashes", "<script><!-- a --- b <!-- c -></script>d@e.jp"),
    ("script-unclosed", "<script>a@b.jp &amp;"),
    ("script-end-odd", "<script>a</scrip</script x>b@c.jp"),
    # PLAINTEXT: the rest of the page is text.
    ("plaintext", "<plaintext><p>a@b.jp</plaintext> &amp;"),
    # Bogus comments.
    ("end-tag-hash", "<p></#x>a@b.jp</p>"),
    ("processing-instruction", '<?php echo "a@b.jp"; ?><p>x</p>'),
    ("markup-bang", "<!x a@b.jp><p>y</p>"),
    ("end-tag-empty", "<p>a</>b@c.jp</p>"),
    ("end-tag-space", "<p>a</ p>b@c.jp</p>"),
    ("end-tag-attrs", '<p>a@b.jp</p title="x>y">z'),
    ("cdata-in-html", "<p><![CDATA[ a@b.jp ]]>x</p>"),
    # Attributes.
    ("attr-quoted-gt", "<a title=\"x>y a@b.jp\" href='mailto:a@b.jp'>m</a>"),
    ("attr-unquoted", "<a href=mailto:a@b.jp?subject=x title=a@b.jp>m</a>"),
    ("attr-unquoted-odd", "<p title=a\"b'c<d=e`f>a@b.jp</p>"),
    ("attr-duplicate", "<p title=a title=b@c.jp TITLE=c>x</p>"),
    ("attr-name-equals", "<p =x title=y>a@b.jp</p>"),
    ("attr-value-equals", "<p title==x>a@b.jp</p>"),
    ("attr-empty-value", "<p title=>a@b.jp</p>"),
    ("attr-no-value", "<input disabled value>a@b.jp"),
    ("attr-spaces", "<p title = \"a@b.jp\" \n\tclass\t=\tc >x</p>"),
    ("attr-no-space", '<p title="a"class="b@c.jp"id=\'d\'>x</p>'),
    ("attr-slash", "<p/title=a@b.jp/>x<br/><img src=x.png/>"),
    ("attr-odd-names", "<p a<b=1 \"c=2 'd=3 e/f=4>a@b.jp</p>"),
    ("attr-uppercase", "<P TITLE=A@B.JP ID=X>y</P>"),
    ("attr-unclosed-tag", '<p title="a@b.jp">x<b class="y'),
    # Comments.
    ("comment", "<p>a<!-- a@b.jp -->b</p>"),
    ("comment-abrupt", "<p><!-->a@b.jp</p>"),
    ("comment-abrupt-dash", "<p><!--->a@b.jp</p>"),
    ("comment-empty", "<p><!---->a@b.jp</p>"),
    ("comment-bang-end", "<p><!-- x --!>a@b.jp</p>"),
    ("comment-dashes", "<p><!-- -- a@b.jp --- --></p>"),
    ("comment-nested-open", "<p><!-- <!-- a@b.jp --></p>"),
    ("comment-dash-end", "<p><!--a--->b@c.jp</p>"),
    ("comment-lt-bang", "<p><!--<!-->a@b.jp</p>"),
    ("comment-unclosed", "<p>x</p><!-- a@b.jp"),
    ("comment-before-html", "<!-- top --><!DOCTYPE html><!-- a@b.jp --><html><p>x</p>"),
    ("comment-after-html", "<p>x</p></body></html><!-- a@b.jp -->\n"),
    # DOCTYPE.
    ("doctype", "<!DOCTYPE html><p>a@b.jp</p>"),
    ("doctype-public", '<!doctype HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" '
                       '"http://www.w3.org/TR/html4/strict.dtd"><p>a@b.jp</p>'),
    ("doctype-system", "<!DOCTYPE html SYSTEM 'about:legacy-compat'><p>a@b.jp</p>"),
    ("doctype-empty", "<!DOCTYPE><p>a@b.jp</p>"),
    ("doctype-bogus", "<!DOCTYPE html x a@b.jp><p>y</p>"),
    ("doctype-quirks-table", "<p>a@b.jp<table><tr><td>x</table>"),
    ("doctype-late", "<p>x</p><!DOCTYPE html>a@b.jp"),
    # CDATA sections in foreign content.
    ("cdata-svg", "<svg><![CDATA[ a@b.jp <p> &amp; ]]></svg>"),
    ("cdata-math", "<math><![CDATA[x<y a@b.jp]]></math>"),
    ("cdata-unclosed", "<svg><![CDATA[a@b.jp ]"),
    ("cdata-brackets", "<svg><![CDATA[a]b]]c]]]>d@e.jp</svg>"),
    # Foreign content.
    ("svg-title", "<svg><title><p>x a@b.jp</p></title></svg>"),
    ("svg-title-style", "<svg><title><style>a&amp;b@c.jp</style></title></svg>"),
    ("svg-desc", "<svg><desc><b>a@b.jp</b> &amp;</desc></svg>"),
    ("svg-foreign-object", "<svg><foreignObject><p>a@b.jp</p></foreignObject></svg>"),
    ("svg-style", "<svg><style>a &amp; <b>b@c.jp</b></style></svg>"),
    ("svg-script", "<svg><script>a &lt; b@c.jp</script></svg>"),
    ("svg-breakout", "<svg><b>a@b.jp</b></svg>"),
    ("svg-font-color", "<svg><font color=x>a@b.jp</font></svg>"),
    ("svg-font", "<svg><font>a@b.jp</font></svg>"),
    ("svg-plaintext", "<svg><plaintext>a@b.jp &amp;</plaintext></svg>"),
    ("svg-xmp", "<svg><xmp>&lt;b&gt; a@b.jp</xmp></svg>"),
    ("svg-attrs", '<svg viewbox="0 0 1 1"><a xlink:href="mailto:a@b.jp">m</a></svg>'),
    ("svg-self-closing", "<svg><path/>a@b.jp<g/>x</svg>"),
    ("math-mi", "<math><mi><p>a@b.jp</p></mi></math>"),
    ("math-mtext-textarea", "<math><mtext><textarea>&amp;a@b.jp</textarea></mtext></math>"),
    ("math-annotation-xml", '<math><annotation-xml encoding="text/html"><p>a@b.jp</p>'
                            "</annotation-xml></math>"),
    ("nested-foreign", "<svg><svg><math><mi>a@b.jp</mi><mo>&lt;</mo></math></svg></svg>"),
    # Frameset: only blanks of text remain.
    ("frameset", "<frameset> a@b.jp \n<frame src=x></frameset> y "),
    ("frameset-noframes", "<frameset><noframes>a@b.jp</noframes></frameset>"),
    # Mail links.
    ("mailto", '<a href="mailto:a.b%2Bc@example.jp?subject=%E3%81%82&amp;body=x%20y">m</a>'),
    ("mailto-upper", '<a href="MAILTO:A@B.JP?CC=c@d.jp">m</a>'),
    ("mailto-form", '<form action="mailto:a@b.jp" method=post><input value="c@d.jp"></form>'),
    ("links", '<a href="http://a%40b.jp/%7Ex?y=%2F#z">a</a><img src="x.png" alt="a@b.jp">'),
    # Text that is not ASCII.
    ("japanese", "<p>お問い合わせ：山田 <a href=\"mailto:taro@example.jp\">taro@example.jp</a>"
                 " まで。全角＠も</p>"),
    # Whole pages.
    ("page", "<!DOCTYPE html>\n<html lang=ja>\n<head>\n<meta charset=utf-8>\n<title>a@b.jp"
             "</title>\n</head>\n<body>\n<p>c@d.jp</p>\n</body>\n</html>\n"),
    ("after-body-text", "<p>x</p></body> a@b.jp </html> y"),
    ("template", "<template><p>a@b.jp</p><tr><td>x</template>"),
    ("select", "<select><option>a@b.jp<b>x</b><option>&amp;</select>"),
]

_WORDS = ["x", "Hello", "a.b+c@example.jp", "taro@example.jp", "山田@例え.jp", "お問い合わせ",
          "mail", "=", "\"", "'", "`", "-", "--", "-->", "--!>", "<", ">", "/", "</", "<!--",
          "&", "&amp", "&amp;", "&copy", "&copy;", "&copy=", "&notin;", "&notit;", "&#64;",
          "&#x40", "&#0;", "&#128;", "]]>", "\n", "\r\n", "\r", "\t", " ", "  ", "\x0c",
          "%40", "%41", "?", "#"]
_PLAIN_TAGS = ["p", "b", "div", "span", "a", "em", "li", "td", "tr", "table", "pre", "body",
               "html", "head", "form", "label", "button", "h1", "font", "br", "img", "input"]
_TEXT_TAGS = ["title", "textarea", "style", "xmp", "iframe", "noembed", "noframes",
              "noscript", "script"]
_FOREIGN = ["svg", "math"]
_FOREIGN_INNER = ["title", "desc", "foreignObject", "mi", "mtext", "g", "path", "style",
                  "script", "b", "font", "p", "annotation-xml", "plaintext"]
_ATTRIBUTES = ["title", "href", "src", "alt", "class", "data-x", "value", "action",
               "color", "xlink:href", "onclick"]
_URL_PREFIXES = ["", "mailto:", "http://example.jp/", "MAILTO:", "mailto:%61@b.jp?cc="]


def _text(rng, count=None):
    return "".join(rng.choice(_WORDS) for _ in range(count or rng.randint(1, 4)))


def _attribute(rng):
    name = rng.choice(_ATTRIBUTES)
    value = _text(rng)
    if name in ("href", "src", "action", "xlink:href"):
        value = rng.choice(_URL_PREFIXES) + value
    form = rng.randrange(6)
    if form == 0:
        return " " + name
    if form == 1:
        return " %s='%s'" % (name, value.replace("'", ""))
    if form == 2:
        # Unquoted: the value ends at a blank or ">".
        kept = "".join(c for c in value if c not in " \t\n\r\x0c>")
        return " %s=%s" % (name, kept or "v")
    if form == 3:
        # No blank before the next attribute.
        return ' %s="%s"' % (name, value.replace('"', "")) + rng.choice(["", "x=1"])
    return ' %s="%s"' % (name, value.replace('"', ""))


def _tag(rng, name):
    attributes = "".join(_attribute(rng) for _ in range(rng.randrange(3)))
    return "<%s%s%s>" % (name, attributes, rng.choice(["", "", "/", " "]))


def _piece(rng, depth):
    kind = rng.randrange(9)
    if kind == 0 or depth > 2:
        return _text(rng)
    if kind == 1:
        name = rng.choice(_PLAIN_TAGS)
        return _tag(rng, name) + _pieces(rng, depth + 1) + rng.choice(["", "</%s>" % name])
    if kind == 2:
        name = rng.choice(_TEXT_TAGS)
        close = rng.choice(["</%s>", "</%s>", "</%s >", "</%s x>", "</%s", "%.0s"]) % name
        return _tag(rng, name) + _text(rng, rng.randint(1, 6)) + close
    if kind == 3:
        name = rng.choice(_FOREIGN)
        inner = rng.choice(_FOREIGN_INNER)
        body = _tag(rng, inner) + _pieces(rng, depth + 1) + rng.choice(["", "</%s>" % inner])
        if rng.random() < 0.3:
            body += "<![CDATA[" + _text(rng) + rng.choice(["]]>", "]>", ""])
        return _tag(rng, name) + body + rng.choice(["", "</%s>" % name])
    if kind == 4:
        return "<!--" + _text(rng) + rng.choice(["-->", "--!>", "->", "", "--->"])
    if kind == 5:
        return rng.choice(["<!", "</", "<?", "<!x ", "</#", "< ", "</ "]) + _text(rng) + ">"
    if kind == 6:
        return _tag(rng, rng.choice(_PLAIN_TAGS + _TEXT_TAGS)) + rng.choice(["\n", "\r\n", ""])
    if kind == 7:
        return "<script>" + rng.choice(["<!--", "<!-- <script>", "<!--<script>x</script>"]) \
            + _text(rng) + rng.choice(["-->", "</script>", "--></script>", ""]) + "</script>"
    return rng.choice(CASES)[1]


def _pieces(rng, depth):
    return "".join(_piece(rng, depth) for _ in range(rng.randint(1, 3)))


def random_page(seed):
    """A page of random odd pieces, always the same for the same seed."""
    rng = random.Random(seed)
    page = ""
    if rng.random() < 0.3:
        page += rng.choice(["<!DOCTYPE html>", "<!doctype html>\n", "<!-- c -->", "\ufeff"])
    if rng.random() < 0.3:
        page += rng.choice(["<html>", "<html><head>", "<html><body>", "<head>", "<frameset>"])
    page += _pieces(rng, 0)
    if rng.random() < 0.1:
        page += rng.choice(["<plaintext>", "<!--", "<svg><![CDATA[", "<script>", "<p title=\""])
        page += _text(rng)
    return page
