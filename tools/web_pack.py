#!/usr/bin/env python3
"""Build steps of the browser version, each reproducible: the same inputs give the same bytes.

  sounds IN OUT          the synthesised WAVs of IN as Opus, Vorbis and 8-bit WAV under OUT
  assets OUT STAGE SOUNDS WASM
                         packs STAGE's pictures and each sound set of SOUNDS into content-named
                         OUT/plenor-<hash>.data, and writes OUT/plenor-data.js naming them
  page TEMPLATE SETTINGS OUT
                         OUT/index.html with a Content-Security-Policy whose connect-src holds
                         the addresses of SETTINGS, and OUT/settings.json
  maskable SVG OUT       the icon drawn smaller, inside the safe circle of a maskable icon
  worker TEMPLATE OUT    OUT/sw.js: the files it keeps with their hashes, and a version made of them
"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import wave

CODECS = ('opus', 'vorbis', 'wav')


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode('utf-8')
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def files_under(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for n in sorted(filenames):
            if not n.startswith('.'):
                out.append(os.path.relpath(os.path.join(dirpath, n), root).replace(os.sep, '/'))
    return sorted(out)


def small_wav(src, dst):
    """11025 Hz, 8-bit, mono: a quarter of the rate, half the bytes per sample, averaged."""
    with wave.open(src, 'rb') as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        frames = w.readframes(w.getnframes())
    if width != 2:
        raise SystemExit(f'{src}: 16-bit samples expected')
    samples = struct.unpack(f'<{len(frames) // 2}h', frames)
    mono = [sum(samples[i:i + channels]) / channels for i in range(0, len(samples), channels)]
    step = max(1, round(rate / 11025))
    out = bytearray()
    for i in range(0, len(mono), step):
        chunk = mono[i:i + step]
        v = sum(chunk) / len(chunk)
        out.append(max(0, min(255, int(round(v / 256)) + 128)))
    with wave.open(dst, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate // step)
        w.writeframes(bytes(out))


def sounds(src, out):
    names = [f for f in files_under(src) if f.endswith('.wav')]
    for codec in CODECS:
        for name in names:
            base = os.path.join(out, codec, name[:-4])
            os.makedirs(os.path.dirname(base), exist_ok=True)
            wav = os.path.join(src, name)
            # Fixed stream serial numbers: the encoders pick random ones otherwise.
            if codec == 'opus':
                subprocess.run(['opusenc', '--quiet', '--bitrate', '32', '--serial', '1',
                                '--comp', '10', wav, base + '.ogg'], check=True)
            elif codec == 'vorbis':
                subprocess.run(['oggenc', '--quiet', '-q', '1', '--serial', '1', '--discard-comments',
                                '-o', base + '.ogg', wav], check=True)
            else:
                small_wav(wav, base + '.wav')


def pack(files, out_dir, root, mount):
    """Concatenates `files` (relative to root) into a content-named .data file."""
    blob = bytearray()
    entries = []
    for f in files:
        with open(os.path.join(root, f), 'rb') as fh:
            data = fh.read()
        entries.append([mount + '/' + f, len(blob), len(blob) + len(data)])
        blob += data
    name = 'plenor-' + hashlib.sha256(bytes(blob)).hexdigest()[:16] + '.data'
    write_if_changed(os.path.join(out_dir, name), bytes(blob))
    return {'file': name, 'size': len(blob), 'files': entries}


def assets(out, stage, sound_root, wasm):
    packs = {'images': pack([f for f in files_under(stage) if f.startswith('Images/')], out, stage,
                            '/assets')}
    for codec in CODECS:
        root = os.path.join(sound_root, codec)
        packs[codec] = pack(files_under(root), out, root, '/assets/Audios')
    # What earlier builds wrote there and this one does not.
    for stale in ['plenor.data', 'fonts/DejaVuSans.ttf', 'fonts/DejaVuSans-Bold.ttf']:
        if os.path.exists(os.path.join(out, stale)):
            os.remove(os.path.join(out, stale))
    keep = {p['file'] for p in packs.values()}
    for n in os.listdir(out):
        if re.fullmatch(r'plenor-[0-9a-f]{16}\.data', n) and n not in keep:
            os.remove(os.path.join(out, n))
    manifest = {'wasm': {'file': os.path.basename(wasm), 'size': os.path.getsize(wasm),
                         'sha256': sha256(wasm)}, 'packs': packs}
    write_if_changed(os.path.join(out, 'plenor-data.js'),
                     'window.PLENOR_ASSETS=' + json.dumps(manifest, separators=(',', ':'),
                                                          sort_keys=True) + ';\n')


def origin(url):
    m = re.match(r'^(https?://[^/?#]+)', url or '')
    return m.group(1) if m else None


def page(template, settings, out):
    with open(settings, 'rb') as f:
        raw = f.read()
    data = json.loads(raw)

    def setting(name):
        if name in data:
            return data[name]
        node = data
        for part in name.split('.'):
            if not isinstance(node, dict) or part not in node:
                return None
            node = node[part]
        return node

    connect = ["'self'"] + sorted({o for o in (origin(setting('analytics.url')),
                                               origin(setting('remote.url'))) if o})
    csp = '; '.join([
        "default-src 'self'",
        "script-src 'self' 'wasm-unsafe-eval'",
        "style-src 'self'",
        # The pictures are decoded from the packed bytes through blob: addresses.
        "img-src 'self' blob: data:",
        "font-src 'self'",
        "media-src 'self' blob:",
        'connect-src ' + ' '.join(connect),
        "worker-src 'self'",
        "manifest-src 'self'",
        "object-src 'none'",
        "base-uri 'self'",
        "form-action 'none'",
    ])
    with open(template, encoding='utf-8') as f:
        html = f.read().replace('@PLENOR_CSP@', csp)
    write_if_changed(os.path.join(out, 'index.html'), html)
    write_if_changed(os.path.join(out, 'settings.json'), raw)


def maskable(svg, out):
    with open(svg, encoding='utf-8') as f:
        text = f.read()
    # Everything after the background, 0.88 of its size about the middle: the board's corners
    # come to 182 of the 512 units from the centre, inside the safe circle's 204.8.
    first = text.index('/>', text.index('<rect width="512" height="512"')) + 2
    end = text.rindex('</svg>')
    text = (text[:first] + '\n  <g transform="translate(256 256) scale(0.88) translate(-256 -256)">' +
            text[first:end] + '  </g>\n' + text[end:])
    write_if_changed(out, text)


# Files a player never needs offline, or that the install dialog alone fetches.
NOT_KEPT = re.compile(r'^(sw\.js|LICENSE|THIRD-PARTY-NOTICES|screenshots/.*|icons/icon-512\.png|'
                      r'icons/icon-maskable-512\.png|.*\.tmp)$')


def worker(template, out):
    with open(os.path.join(out, 'plenor-data.js'), encoding='utf-8') as f:
        manifest = json.loads(f.read()[len('window.PLENOR_ASSETS='):].rstrip().rstrip(';'))
    sound_files = {manifest['packs'][c]['file']: c for c in CODECS}
    common, by_codec = [], {c: [] for c in CODECS}
    for f in files_under(out):
        if NOT_KEPT.match(f):
            continue
        # The publisher may replace settings.json on the host: it is kept as it comes.
        entry = [f, None if f == 'settings.json' else sha256(os.path.join(out, f))]
        if f in sound_files:
            by_codec[sound_files[f]].append(entry)
        else:
            common.append(entry)
    common.insert(0, ['./', sha256(os.path.join(out, 'index.html'))])
    listed = json.dumps({'common': common, 'sounds': by_codec}, sort_keys=True)
    version = hashlib.sha256(listed.encode()).hexdigest()[:16]
    with open(template, encoding='utf-8') as f:
        text = f.read()
    text = text.replace('@PLENOR_WEB_VERSION@', version).replace('@PLENOR_WEB_FILES@', listed)
    write_if_changed(os.path.join(out, 'sw.js'), text)


def main(argv):
    steps = {'sounds': sounds, 'assets': assets, 'page': page, 'maskable': maskable,
             'worker': worker}
    if len(argv) < 2 or argv[1] not in steps:
        raise SystemExit(__doc__)
    steps[argv[1]](*argv[2:])


if __name__ == '__main__':
    main(sys.argv)
