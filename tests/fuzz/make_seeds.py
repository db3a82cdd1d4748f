#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/) from the test data tables and the
fixtures of the test suite. Run again after a format change; inputs a fuzzer found (crash-*, named
after what they caught) are kept beside the seeds and are not touched here."""

import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def table(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


LAYOUT = table("parameter_layout.tsv")            # pos id name kind start end interval skew default choices label
CHOICES = {row[0]: row[1:] for row in table("choice_lists.tsv")}
EXCHANGE = table("exchange_format.tsv")           # section key param kind written
DEFAULTS = {row[1]: float(row[8]) for row in LAYOUT}
PARAM_IDS = [row[1] for row in LAYOUT]


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# Host state: the framework's wrapper around the state's XML text.

def state_blob(xml, length=None):
    text = xml.encode("utf-8") if isinstance(xml, str) else xml
    n = len(text) + 1 if length is None else length
    return struct.pack("<II", 0x21324356, n) + text + b"\0"


# Overlong UTF-8 forms of markup characters: bytes that no UTF-8 allows, which a lenient decoder
# reads as the character (so a check comparing bytes would not see the markup its reader sees).
def overlong(c, length=2):
    v = ord(c)
    if length == 2:
        return bytes([0xC0 | (v >> 6), 0x80 | (v & 0x3F)])
    if length == 3:
        return bytes([0xE0, 0x80 | (v >> 6), 0x80 | (v & 0x3F)])
    return bytes([0xF0, 0x80, 0x80 | (v >> 6), 0x80 | (v & 0x3F)])


def overlong_markup_seeds(target, wrap, root, levels):
    """Overlong "<", ">", "&" and "?" in the places a guard must see them: a processing instruction
    in text (the reader loops on it), deep nesting (its stack), an entity from a document type."""
    lt, gt, amp, q = overlong("<"), overlong(">"), overlong("&"), overlong("?")
    r = root.encode()
    write(target, "overlong-processing-instruction", wrap(b"<" + r + b">" + lt + b"?x?>b</" + r + b">"))
    write(target, "overlong-question-mark", wrap(b"<" + r + b"><" + q + b"x" + q + b">b</" + r + b">"))
    for length in (2, 3, 4):
        n = levels if length == 2 else min(levels, 2000)
        write(target, f"overlong-{length}-byte-nesting",
              wrap(b"<" + r + b">" + (overlong("<", length) + b"a" + overlong(">", length)) * n
                   + (overlong("<", length) + b"/a" + overlong(">", length)) * n + b"</" + r + b">"))
    write(target, "overlong-entity",
          wrap(lt + b"!DOCTYPE " + r + b" [" + lt + b"!ENTITY e \"" + lt + b"Child/" + gt + b"\"" + gt + b"]" + gt
               + b"<" + r + b">" + amp + b"e;</" + r + b">"))


def state_xml(root="QX1", values=None, bindings=(), prompt=None):
    values = values if values is not None else DEFAULTS
    attrs = f' lastPrompt="{prompt}"' if prompt else ""
    params = "".join(f'<PARAM id="{k}" value="{v!s}"/>' for k, v in values.items())
    learn = "".join(f'<Binding cc="{cc}" param="{p}"/>' for cc, p in bindings)
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<{root}{attrs}>{params}<MidiLearn>{learn}</MidiLearn></{root}>'


def host_state_seeds():
    write("host_state", "default", state_blob(state_xml()))
    write("host_state", "bindings-and-prompt",
          state_blob(state_xml(bindings=[(74, "filterCutoff"), (1, "lfoAmount")], prompt="warm &amp; wide pad")))
    write("host_state", "lower-case-root", state_blob(state_xml(root="qx1", values={"filterCutoff": 300.0})))
    write("host_state", "other-plugin", state_blob(state_xml(root="OTHER", values={}, bindings=[(7, "outputGain")])))
    odd = dict(list(DEFAULTS.items())[:20])
    odd.update({"filterCutoff": "nan", "filterReso": "1e39", "osc1Tune": "-inf", "engine": "9", "polyVoices": "-3",
                "aEnvA": "abc"})
    write("host_state", "odd-values",
          state_blob(state_xml(values=odd, bindings=[("12abc", "filterReso"), ("200", "x"), ("-1", "y"), (" +5", "")])))
    write("host_state", "length-beyond-data", state_blob(state_xml(values={"filterCutoff": 1000.0}), length=100000))
    write("host_state", "short", struct.pack("<II", 0x21324356, 1))
    write("host_state", "not-xml", state_blob("QX1 but not a document"))
    # Nested far deeper than a state can be (the framework's reader would overflow its stack).
    write("host_state", "deep-nesting",
          state_blob('<?xml version="1.0" encoding="UTF-8"?>\n<QX1 lastPrompt="new">' + "<a>" * 40000 + "</a>" * 40000 + "</QX1>"))
    overlong_markup_seeds("host_state", state_blob, "QX1", 40000)
    # Many references in one attribute value: the reader's time grows with the square of them.
    write("host_state", "references-in-one-value",
          state_blob('<QX1 lastPrompt="' + "&amp;" * 40000 + '"><MidiLearn/></QX1>'))
    # Attribute names that the framework's tree decodes as base64, sized by the number before the '.'.
    write("host_state", "base64-value",
          state_blob('<QX1><PARAM id="filterCutoff" base64:value="-1."/></QX1>'))
    write("host_state", "base64-root",
          state_blob('<QX1 base64:lastPrompt="100000000."><PARAM id="filterCutoff" value="500"/><MidiLearn/></QX1>'))
    # More distinct names than any state of ours brings into the framework's process-wide name pool.
    write("host_state", "many-names",
          state_blob("<QX1>" + "".join(f'<N{i} a{i}="1"/>' for i in range(40)) + "<MidiLearn/></QX1>"))
    # A value written with a megabyte of digits: taken, but saved again as the number it reads as.
    write("host_state", "long-value-text",
          state_blob(state_xml(values={"masterWidth": 0.5, "masterPan": "0." + "0" * 1048000})))


# ---------------------------------------------------------------------------------------------
# The trailer that the framework's VST3 wrapper appends to a state (8 zero bytes, a private section
# holding a tree in the framework's binary form, its size, "JUCEPrivateData").

def compressed_int(n):
    if n == 0:
        return b"\0"
    body = struct.pack("<i", abs(n)).rstrip(b"\0") or b"\0"
    return bytes([len(body) | (0x80 if n < 0 else 0)]) + body


def private_section(bypass):
    # ValueTree "JUCEPrivateData" with one property "Bypass" holding a bool, no children.
    value = bytes([2 if bypass else 3])
    return (b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(len(value)) + value
            + compressed_int(0))


def with_trailer(state, section, size=None):
    size = len(section) if size is None else size
    return state + struct.pack("<q", 0) + section + struct.pack("<Q", size) + b"JUCEPrivateData"


def wrapper_trailer_seeds():
    state = state_blob(state_xml(values={"filterCutoff": 500.0}))
    write("wrapper_trailer", "bypass-off", with_trailer(state, private_section(False)))
    write("wrapper_trailer", "bypass-on", with_trailer(state, private_section(True)))
    write("wrapper_trailer", "empty-section", with_trailer(state, b""))
    write("wrapper_trailer", "no-trailer", state)
    # Sizes that do not fit in front of the trailer.
    write("wrapper_trailer", "size-2^40", with_trailer(state, private_section(False), size=(1 << 40) + 16))
    write("wrapper_trailer", "size-100-over", with_trailer(state, b"", size=len(state) + 8 + 100))
    write("wrapper_trailer", "size-all-ones", with_trailer(b"", b"", size=(1 << 64) - 1))
    # A section that claims 2^31-1 properties in 7 bytes, and one cut off inside its first property.
    write("wrapper_trailer", "claims-2^31-1-properties", with_trailer(state, b"X\0" + b"\x04\xff\xff\xff\x7f"))
    write("wrapper_trailer", "cut-short", with_trailer(state, private_section(True)[:-4]))
    write("wrapper_trailer", "binary-of-2^31", with_trailer(state, b"X\0" + compressed_int(1) + b"Bypass\0"
                                                             + b"\x04\xff\xff\xff\x7f\x08"))


# ---------------------------------------------------------------------------------------------
# Preset files (the store's layout and the reader's fixtures).

PRESET_FIXTURES = [
    '{"name":"Lead","prompt":"bright","favorite":true,"tags":["x","y"],"parameters":{"filterCutoff":800,"osc2Detune":-3.5}}',
    '{"parameters":{"filterCutoff":100}}',
    '{"name":42,"prompt":7.5,"parameters":{"filterCutoff":100}}',
    '{"name":null,"prompt":{"a":1},"parameters":{"filterCutoff":100}}',
    '{"name":"E","favorite":1,"tags":"pad","parameters":{"filterCutoff":100}}',
    '{"name":"F","favorite":"yes","tags":["a",2,true,null],"parameters":{"filterCutoff":100}}',
    '{"name":"G","parameters":{"filterCutoff":"0.25","osc2Detune":"abc","lfoSync":true,"engine":3}}',
    '{"name":"H","parameters":{"a":"nan","b":1e999,"c":-1e999,"d":"inf","e":1e39,"f":null,"filterCutoff":5}}',
    '{"name":"I","parameters":{"filterCutoff":99999,"noSuchParam":1}}',
    '{"name":"K","prompt":"p","tags":["t"],"parameters":{}}',
    '[{"name":"N","parameters":{"filterCutoff":1}}]',
    '{"name":"Pad \\u00e4\\u6f22 \\ud83c\\udfb9","createdAt":"2026-03-01T10:20:30.000+01:00","parameters":{"aEnvA":0.5}}',
    '{"name":"../../outside/evil","parameters":{"filterCutoff":12345678901234567890123}}',
]


def full_preset():
    lines = ['{', '  "name": "Init",', '  "prompt": "",', '  "createdAt": "2026-01-01T00:00:00.000Z",',
             '  "favorite": false,', '  "tags": [', '    "factory"', '  ],', '  "parameters": {']
    items = [f'    "{k}": {v!r}' for k, v in DEFAULTS.items()]
    lines.append(",\r\n".join(items))
    lines += ['  }', '}']
    return "\r\n".join(lines)


def preset_seeds():
    for i, text in enumerate(PRESET_FIXTURES):
        write("preset_file", f"fixture-{i:02d}.json", text)
        write("preset_import", f"fixture-{i:02d}.json", text)
    write("preset_file", "full-preset.json", full_preset())
    write("preset_import", "full-preset.json", "\ufeff" + full_preset())


# ---------------------------------------------------------------------------------------------
# Service replies.

def exchange_patch():
    patch = {}
    for section, key, param, kind, _written in EXCHANGE:
        default = DEFAULTS[param]
        if kind.startswith("choice:"):
            value = CHOICES[kind.split(":", 1)[1]][int(default)]
        else:
            value = default
        if section == "engine":
            patch["engine"] = value
        elif section == "modMatrix":
            slot, member = key.split(".")
            slots = patch.setdefault("modMatrix", [{} for _ in range(8)])
            slots[int(slot) - 1][member] = value
        else:
            patch.setdefault(section, {})[key] = value
    return patch


IMPORTANT = [{"id": "filterCutoff", "label": "Cutoff", "min": 20, "max": 20000, "unit": "Hz"},
             {"id": "filterReso", "label": "Resonance", "min": 0, "max": 1, "unit": ""},
             {"id": "x", "min": "nan", "max": 1e300}, {"id": "  lfoRate  "}, 7, {"label": "no id"}]
ADVANCED = ["filterReso", "filterReso", " lfoRate ", "", 5, {"id": "x"}, ["y"]]


def reply(parameters, **extra):
    body = {"status": "success", "parameters": parameters, "suggested_preset_name": "Warm Pad",
            "important_params": IMPORTANT, "advanced_params": ADVANCED, "credit_balance": 41, "cost": 1,
            "current_period_end": "2026-02-01T00:00:00Z"}
    body.update(extra)
    return json.dumps(body, ensure_ascii=False, indent=2)


def reply_seeds():
    patch = exchange_patch()
    write("exchange_format", "full-reply.json", reply(patch))
    write("exchange_format", "mod-slots-as-members.json",
          reply({"mod1": {"src": "LFO 1", "dst": "Cutoff", "amt": 0.5}, "mod8": {"src": 3, "dst": 99, "amt": "0.2"},
                 "engine": 7, "filter": {"type": " lp24 ", "cutoff": "  -35.5 Hz"}}))
    write("exchange_format", "choices-as-numbers.json",
          reply({"osc1": {"unison": "5", "wave": 2.9}, "poly": {"voices": 8}, "sequencer": {"length": 3},
                 "fxDelay": {"time": "1/8d"}, "character": {"driveType": "Fuzz"}}))
    write("exchange_format", "odd-numbers.json",
          '{"parameters": {"filter": {"cutoff": 1e999, "reso": -0.0, "envAmt": 123456789012345678901234567890,'
          ' "keyTrk": 1e-400}, "ampEnv": {"a": "nan", "d": null, "s": true, "r": [1]}}}')
    write("exchange_format", "error-reply.json",
          '{"status": "error", "message": "Out of credits", "error_code": "no_credits", "credit_balance": 0}')
    write("exchange_format", "array-reply.json", '[{"parameters": {"filter": {"cutoff": 500}}}]')

    for i, lists in enumerate([
            {"important_params": IMPORTANT, "advanced_params": ADVANCED},
            {"important_params": [{"id": "x"}, {"id": "x", "label": "Größe der Hallfahne", "unit": "Sekunden°"}]},
            {"important_params": {"id": "x"}, "advanced_params": ["a", "b"]},
            {"important_params": [{"id": "x", "min": "20", "max": None},
                                  {"id": "y", "min": True, "max": False, "label": None, "unit": 12}]},
            {"important_params": [{"id": f"p{n}"} for n in range(8)],
             "advanced_params": [f"a{n}" for n in range(25)]}]):
        write("param_info_list", f"lists-{i}.json", json.dumps(lists, ensure_ascii=False))
    write("param_info_list", "not-object.json", '"text"')


# ---------------------------------------------------------------------------------------------
# The account file (the account tests' fixtures; the enciphered fields are of another computer here).

def account_element(attributes, tag="QX1ACCOUNT"):
    return f'<?xml version="1.0" encoding="UTF-8"?>\r\n<{tag} {attributes}/>\r\n'


def account_seeds():
    overlong_markup_seeds("account_file", lambda text: text, "QX1ACCOUNT", 150)
    write("account_file", "full",
          account_element('TokenEnc="00112233445566778899aabbccddeeff" EmailEnc="8899aabbccddeeff" PeriodEnd="2027-01-31" '
                          'TopUpUrl="https://shop.example/top" CreditBalance="41" SubActive="1" GenerateCost="5" RefineCost="2"'))
    write("account_file", "lower-case-tag", account_element('CreditBalance="12"', "qx1account"))
    write("account_file", "other-tag", account_element('CreditBalance="12"', "QX1SETTINGS"))
    write("account_file", "odd-numbers",
          account_element('GenerateCost="0" RefineCost="-4" CreditBalance="  +31 credits" SubActive="  yes"'))
    write("account_file", "beyond-int", account_element('CreditBalance="99999999999" GenerateCost="abc"'))
    write("account_file", "odd-texts",
          account_element('PeriodEnd="&#10;&#13;&lt;&amp;&#x1F3B9;" TopUpUrl="" TokenEnc="zz" EmailEnc="0"'))
    write("account_file", "bom-and-entity",
          "\ufeff<?xml version=\"1.0\"?>\n<!DOCTYPE QX1ACCOUNT [<!ENTITY e SYSTEM \"VE-1.account\">]>\n"
          "<QX1ACCOUNT PeriodEnd=\"&e;\"><Child/></QX1ACCOUNT>")


# ---------------------------------------------------------------------------------------------
# Requests to the sign-in callback server (the server tests' requests); the first byte is where the
# first piece of the request ends (0..255 of its length).

def callback_post(body, length_header="Content-Length: ", length=None):
    n = len(body.encode("utf-8")) if length is None else length
    return ("POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            f"{length_header}{n}\r\n\r\n{body}")


def login_callback_seeds():
    token_body = '{"token":"tok_1","user_email":"e@x.example"}'
    requests = {
        "token-and-email": callback_post(token_body),
        "no-token": callback_post('{"user_email":"e@x.example"}'),
        "array": callback_post("[1,2]"),
        "not-json": callback_post("token=tok_1"),
        "get-without-body": "GET /callback?token=tok_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "negative-length": "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n" + token_body,
        "lower-case-header": callback_post(token_body, "content-length: "),
        "length-cuts-body": callback_post(token_body) + "GARBAGE",
        "odd-line-ends": "POST / HTTP/1.1\nContent-Length: 14\rX: y\r\n\r\n" + '{"token":"t"}x',
        "two-lengths": "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 14\r\n\r\n" + token_body,
        "huge-length": "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "body-short-of-length": callback_post('{"tok', length=40),
    }
    for i, (name, text) in enumerate(requests.items()):
        write("login_callback", name, bytes([(i * 37) % 256]) + text.encode("utf-8"))


# ---------------------------------------------------------------------------------------------
# Whole replies to a generation request: the status code (2 bytes) and the body.

def generation_reply_seeds():
    def out(name, status, body):
        write("generation_reply", name, struct.pack("<H", status) + body.encode("utf-8"))

    out("success", 200, reply(exchange_patch()))
    out("success-odd-sections", 200,
        reply({"mod1": {"src": "LFO 1", "dst": "Cutoff", "amt": 0.5}, "engine": 7,
               "filter": {"type": " lp24 ", "cutoff": 1e9, "reso": -5}, "ampEnv": {"a": -1, "s": 7}}))
    out("success-no-parameters", 200, reply({"nothing": 1}))
    out("no-credits", 402, '{"status": "error", "message": "Out of credits", "error_code": "no_credits", "credit_balance": 0,'
        ' "top_up_url": "https://shop.example/top"}')
    out("empty-message", 400, '{"status": "failed", "message": ""}')
    out("signed", 200, '{"status": "success", "message": "m", "user": "u", "signature": "00ff", "parameters": {}}')
    out("array", 200, "[1, 2]")
    out("not-json", 500, "<html>Bad gateway</html>")
    out("empty", 204, "")


# ---------------------------------------------------------------------------------------------
# MIDI streams in FuzzMidiStream.cpp's layout.

def param(name):
    return PARAM_IDS.index(name) % 256


def midi_input(rate_index, stereo, bindings, blocks):
    out = bytearray([rate_index, 0 if stereo else 1, len(bindings)])
    for cc, p in bindings:
        out += bytes([cc, param(p)])
    for size, changes, events in blocks:
        out += struct.pack("<H", size)
        out.append(len(changes) | (len(events) << 2))
        for p, value in changes:
            out += bytes([param(p), value])
        for pos, msg in events:
            out += struct.pack("<H", pos) + bytes([len(msg) - 1]) + bytes(msg)
    return bytes(out)


def midi_seeds():
    chord = [(0, [0x90, 60, 100]), (10, [0x90, 64, 90]), (20, [0x90, 67, 80])]
    release = [(5, [0x80, 60, 0]), (6, [0x90, 64, 0]), (7, [0x80, 67, 64])]
    write("midi_stream", "chord", midi_input(1, True, [], [(256, [], chord)] + [(256, [], [])] * 6 + [(256, [], release), (512, [], [])]))
    write("midi_stream", "arpeggiator", midi_input(0, True, [], [(512, [("arpEnabled", 255)], chord)] + [(512, [], [])] * 8))
    write("midi_stream", "sequencer", midi_input(2, False, [], [(128, [("seqEnabled", 255)], chord[:1])] + [(500, [], [])] * 8))
    mpe = [(0, [0x91, 60, 100]), (1, [0x92, 64, 100]), (30, [0xE1, 0, 96]), (40, [0xD2, 120]), (50, [0xB1, 74, 10])]
    write("midi_stream", "mpe", midi_input(1, True, [], [(200, [], mpe), (200, [], [(0, [0x81, 60, 0])])]))
    controllers = [(0, [0xB0, 1, 127]), (1, [0xB0, 64, 127]), (2, [0x90, 48, 127]), (3, [0xB0, 74, 30]),
                   (4, [0xB0, 64, 0]), (5, [0xB0, 120, 0]), (6, [0xB0, 123, 0]), (7, [0xE0, 127, 127]),
                   (8, [0xA0, 48, 50]), (9, [0xC0, 3])]
    write("midi_stream", "controllers-and-learn",
          midi_input(3, True, [(74, "filterCutoff"), (1, "osc1Tune")], [(64, [], controllers)] * 3))
    junk = [(0, [0xF0, 1, 2, 3]), (1, [0x45, 0x12]), (2, [0xFF, 0x2F, 0]), (3, [0x9F, 200, 255]), (3, [0xF8]),
            (4, [0xF0, 0x7E, 0x7F, 9, 1, 0xF7]), (5, [0x80])]
    write("midi_stream", "junk-bytes", midi_input(5, True, [], [(0, [], junk), (33, [], junk), (1, [], junk)]))
    engines = []
    for engine_value in (0, 64, 128, 192, 255):
        engines.append((300, [("engine", engine_value), ("polyVoices", 255), ("voiceMode", engine_value)], chord))
        engines.append((300, [("osc1Unison", 255), ("glideTime", 128)], []))
    write("midi_stream", "engines", midi_input(4, True, [], engines))


if __name__ == "__main__":
    host_state_seeds()
    wrapper_trailer_seeds()
    preset_seeds()
    reply_seeds()
    midi_seeds()
    account_seeds()
    login_callback_seeds()
    generation_reply_seeds()
