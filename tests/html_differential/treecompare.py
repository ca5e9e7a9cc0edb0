"""The document tree a browser builds from a page, as comparable lines.

html5lib parses as a browser does. The page is read as bytes sent with charset=utf-8, so a
byte order mark counts as a browser counts it and bytes that are not UTF-8 become U+FFFD.
A browser runs with scripts on or off, and that changes how <noscript> parses (raw text with
scripts on, markup with them off): a page is parsed both ways, the same way for both pages.

Nothing of the tree is normalised but these, each equal for a browser or for all that reads it:
- percent codes in link values (link_value);
- character references in text that no browser shows as it stands: comment data (its percent
  codes too), and the raw text of fallback elements, which only a browser that lacks the
  feature parses, as markup;
- escapes of plain characters in a script's string (\\u0061 is "a" to the script).
"""

import html
import json
import re
import xml.etree.ElementTree as ElementTree

import html5lib
from html5lib import constants, html5parser

_COMMENT = ElementTree.Comment
_NAMESPACED = re.compile(r"^\{([^}]*)\}(.*)$")

# Attributes whose value a browser reads as a URL.
URL_ATTRIBUTES = frozenset({
    "action", "background", "cite", "classid", "codebase", "data", "formaction", "href",
    "icon", "longdesc", "manifest", "ping", "poster", "profile", "src", "usemap",
})

_UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
_PERCENT = re.compile(r"%([0-9A-Fa-f]{2})")
# Literal delimiters of a mailto value: a percent code never stands for one of them.
_MAILTO_DELIMITERS = re.compile(r"([?&=,])")
# Whatever stands before the first ":" that comes before any / ? #: the scheme, if any.
_SCHEME = re.compile(r"^[^/?#:]*:")


def _unreserved_decoded(text):
    def one(match):
        byte = int(match.group(1), 16)
        return chr(byte) if byte in _UNRESERVED else match.group(0)
    return _PERCENT.sub(one, text)


def _fully_decoded(text):
    # Decoded as UTF-8 bytes; codes that are no UTF-8 stay as they are.
    try:
        return re.sub(r"(?:%[0-9A-Fa-f]{2})+",
                      lambda m: bytes.fromhex(m.group(0).replace("%", "")).decode("utf-8"),
                      text)
    except UnicodeDecodeError:
        return _unreserved_decoded(text)


def link_value(value):
    """A URL value as it compares: after the scheme, a percent code of an unreserved character
    counts as the character (a code in the scheme is no scheme letter to a browser). A mailto
    value compares as its parts between literal ? & = , each percent-decoded, as the mail
    program that gets the link decodes them: "a%40b.jp" there is the address a@b.jp.
    """
    scheme = _SCHEME.match(value)
    head, rest = (scheme.group(0), value[scheme.end():]) if scheme else ("", value)
    if head.strip(" \t\n\f\r").lower() != "mailto:":
        return head + _unreserved_decoded(rest)
    parts = _MAILTO_DELIMITERS.split(rest)
    return head + json.dumps([p if i % 2 else _fully_decoded(p) for i, p in enumerate(parts)],
                             ensure_ascii=False)


# Raw text that only a browser without frames, embedded content or (scripts on) scripts shows,
# and that browser parses it as markup, references decoded.
_FALLBACK = frozenset({"iframe", "noembed", "noframes"})
_JS_TYPES = frozenset({"", "module", "text/javascript", "application/javascript",
                       "text/ecmascript", "application/ecmascript", "text/jscript"})
# \uXXXX, \u{X}, \xXX, not after an escaped backslash.
_JS_ESCAPE = re.compile(r"(?<!\\)((?:\\\\)*)\\"
                        r"(?:u([0-9A-Fa-f]{4})|u\{([0-9A-Fa-f]{1,6})\}|x([0-9A-Fa-f]{2}))")
_JS_PLAIN = re.compile(r"[A-Za-z0-9@._+-]")


def _js_unescaped(text):
    # Only letters, digits and address signs: they mean the same escaped or not, in a string
    # and in a name alike.
    def one(match):
        code = int(match.group(2) or match.group(3) or match.group(4), 16)
        char = chr(code)
        return match.group(1) + char if _JS_PLAIN.fullmatch(char) else match.group(0)
    return _JS_ESCAPE.sub(one, text)


def _is_js(node):
    kind = node.get("type")
    return kind is None or kind.strip(" \t\n\f\r").lower() in _JS_TYPES


def _keep_frameset_blanks():
    # html5lib hands a run such as "x \n" to the frameset modes as one token and drops it whole;
    # a browser takes it character by character and keeps the blanks.
    phases = html5parser.getPhases(False)
    for name in ("inFrameset", "afterFrameset", "afterAfterFrameset"):
        phase = phases[name]
        original = phase.processCharacters

        def process(self, token, original=original):
            blanks = "".join(c for c in token["data"] if c in " \t\n\f\r")
            if blanks:
                self.processSpaceCharacters({"type": constants.tokenTypes["SpaceCharacters"],
                                             "data": blanks})
            if len(blanks) < len(token["data"]):
                original(self, token)
        phase.processCharacters = process


_keep_frameset_blanks()


def parse(page, scripting):
    """The document (html5lib's etree, the whole tree with doctype and outer comments)."""
    builder = html5lib.getTreeBuilder("etree", fullTree=True)
    parser = html5lib.HTMLParser(tree=builder, namespaceHTMLElements=True)
    return parser.parse(page, transport_encoding="utf-8", scripting=scripting)


def _name(qualified):
    match = _NAMESPACED.match(qualified)
    if not match:
        return qualified
    namespace, local = match.groups()
    prefix = constants.prefixes.get(namespace, namespace)
    return local if prefix == "html" else prefix + " " + local


def _text(value):
    # JSON quoting shows blanks, line ends and control characters as they are.
    return json.dumps(value, ensure_ascii=False)


def _content(node, scripting):
    """How the text inside node compares."""
    name = _name(node.tag)
    if name in _FALLBACK or (name == "noscript" and scripting):
        return html.unescape
    if name.rsplit(" ", 1)[-1] == "script" and _is_js(node):
        return _js_unescaped
    return lambda text: text


def _lines(node, depth, scripting, out):
    pad = "  " * depth
    if node.tag == "<!DOCTYPE>":
        out.append("%s<!DOCTYPE %s %s %s>" % (pad, _text(node.text), _text(node.get("publicId")),
                                             _text(node.get("systemId"))))
    elif node.tag == _COMMENT:
        out.append("%s<!-- %s -->" % (pad, _text(_fully_decoded(html.unescape(node.text)))))
    else:
        out.append("%s<%s>" % (pad, _name(node.tag)))
        attributes = []
        for key, value in node.attrib.items():
            name = _name(key)
            # xlink:href is a link on svg elements; elsewhere nothing reads it.
            if name.rsplit(" ", 1)[-1].rsplit(":", 1)[-1] in URL_ATTRIBUTES:
                value = link_value(value)
            attributes.append((name, value))
        for name, value in sorted(attributes):
            out.append("%s  @%s=%s" % (pad, name, _text(value)))
        if node.text:
            out.append("%s  %s" % (pad, _text(_content(node, scripting)(node.text))))
        for child in node:
            _lines(child, depth + 1, scripting, out)
    if node.tail:
        out.append("%s%s" % (pad, _text(node.tail)))


def canonical(page, scripting):
    """The tree of page (bytes) as lines: one per node and attribute, indented by depth."""
    root = parse(page, scripting)
    out = []
    if root.text:
        out.append(_text(root.text))
    for child in root:
        _lines(child, 0, scripting, out)
    return out
