#!/usr/bin/env python3
"""Build steps of the browser version, each reproducible: the same inputs give the same bytes.

  sounds IN OUT          the synthesised WAVs of IN as Opus, Vorbis and 8-bit WAV under OUT
  assets OUT STAGE SOUNDS WASM
                         packs STAGE's pictures and each sound set of SOUNDS into content-named
                         OUT/plenor-<hash>.data, and writes OUT/plenor-data.js naming them
  page TEMPLATE SETTINGS OUT
                         OUT/index.html with a Content-Security-Policy whose connect-src holds
                         the addresses of SETTINGS (served as a header too: web/serve.js), and
                         OUT/settings.json
  maskable SVG OUT       the icon drawn smaller, inside the safe circle of a maskable icon
  publish SITE TEMPLATE OUT RECORD
                         OUT from SITE's files, named by their contents but for the page, its
                         worker (from TEMPLATE), manifest and settings, with .br and .gz copies
  first-download OUT LIMIT
                         prints the first visit's bytes, plain, gzip and Brotli; fails when the
                         gzip figure is over LIMIT bytes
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
        "base-uri 'none'",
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


# The files a host serves under their own names: the page, its worker and manifest, the
# publisher's settings and the licences. Every other one is named by its contents
# (NAME-<16 hex digits>.EXT), so that it never changes under its name and a page only ever loads
# the files of its own build.
FIXED_NAMES = {'index.html', 'sw.js', 'manifest.webmanifest', 'settings.json', 'LICENSE',
               'THIRD-PARTY-NOTICES'}
CONTENT_NAMED = re.compile(r'-[0-9a-f]{16}\.[A-Za-z0-9]+$')
# Where the files name each other.
TEXT_FILES = ('.js', '.html', '.css', '.json', '.webmanifest')
# Compressed already, or the publisher's to replace on the host (a copy beside it would go stale):
# no .br or .gz copy.
NOT_COMPRESSED = re.compile(r'(\.(png|woff2|ogg)|^settings\.json)$')
# Files a player never needs offline, or that the install dialog alone fetches (by the names they
# have before they are named by their contents).
NOT_KEPT = re.compile(r'^(sw\.js|LICENSE|THIRD-PARTY-NOTICES|screenshots/.*|icons/icon-512\.png|'
                      r'icons/icon-maskable-512\.png)$')


def content_name(name, data):
    if CONTENT_NAMED.search(name):
        return name  # the packs are named by their contents already
    stem, ext = os.path.splitext(name)
    return f'{stem}-{hashlib.sha256(data).hexdigest()[:16]}{ext}'


def read_assets(text):
    """The manifest of the assets in the text of plenor-data.js."""
    return json.loads(text[len('window.PLENOR_ASSETS='):].rstrip().rstrip(';'))


def worker_text(template, files, plain_of, index):
    """The service worker: the files it keeps, with their hashes, and a version made of them."""
    data_js = next(n for n in files if plain_of[n] == 'plenor-data.js')
    packs = read_assets(files[data_js].decode('utf-8'))['packs']
    sound_files = {packs[c]['file']: c for c in CODECS}
    common, by_codec = [], {c: [] for c in CODECS}
    for name in sorted(files):
        if NOT_KEPT.match(plain_of[name]) or name == 'index.html':
            continue
        # The publisher may replace settings.json on the host: it is kept as it comes.
        entry = [name, None if name == 'settings.json' else hashlib.sha256(files[name]).hexdigest()]
        if name in sound_files:
            by_codec[sound_files[name]].append(entry)
        else:
            common.append(entry)
    common.insert(0, ['./', hashlib.sha256(index).hexdigest()])
    listed = json.dumps({'common': common, 'sounds': by_codec}, sort_keys=True)
    version = hashlib.sha256(listed.encode()).hexdigest()[:16]
    return template.replace('@PLENOR_WEB_VERSION@', version).replace('@PLENOR_WEB_FILES@', listed)


def publish(site, template, out, record):
    """OUT from the files of SITE: each named by its contents but for FIXED_NAMES, every
    reference to one in the page, scripts, style and manifest written with its new name, the
    service worker from TEMPLATE, and beside each file that compresses a .gz (gzip -9) and a
    .br (Brotli, quality 11). What an earlier build left in OUT and this one does not write goes
    (RECORD lists what was written)."""
    import brotli  # Debian's python3-brotli
    import gzip

    plain = {}
    for name in files_under(site):
        with open(os.path.join(site, name), 'rb') as fh:
            plain[name] = fh.read()
    renamed = sorted(n for n in plain if n not in FIXED_NAMES)
    # A name in a text, whole: not the end of a longer name or path.
    mention = re.compile(r'(?<![\w./-])(' + '|'.join(
        re.escape(n) for n in sorted(renamed, key=len, reverse=True)) + r')(?![\w.-])')

    def rewrite(name, names):
        if not name.endswith(TEXT_FILES) and name != 'sw.js':
            return plain[name]
        text = plain[name].decode('utf-8')
        return mention.sub(lambda m: names[m.group(1)], text).encode('utf-8')

    mentions = {n: set(mention.findall(plain[n].decode('utf-8'))) - {n}
                for n in plain if n.endswith(TEXT_FILES)}
    # Each file once those it names have their names: its own is made of its final bytes.
    names, final = {}, {}
    waiting = list(renamed)
    while waiting:
        ready = [n for n in waiting if mentions.get(n, set()) <= names.keys()]
        if not ready:
            raise SystemExit('these files name each other: ' + ', '.join(waiting))
        for n in ready:
            data = rewrite(n, names)
            names[n] = content_name(n, data)
            final[names[n]] = data
            waiting.remove(n)
    for n in plain:
        if n in FIXED_NAMES:
            names[n] = n
            final[n] = rewrite(n, names)
    plain_of = {v: k for k, v in names.items()}
    with open(template, encoding='utf-8') as fh:
        worker = mention.sub(lambda m: names[m.group(1)], fh.read())
    final['sw.js'] = worker_text(worker, final, plain_of, final['index.html']).encode('utf-8')
    plain_of['sw.js'] = 'sw.js'

    written = dict(final)
    for name, data in final.items():
        if NOT_COMPRESSED.search(name):
            continue
        # Fixed inputs, no time or name in the header: the same bytes every build.
        for ext, packed in (('.gz', gzip.compress(data, compresslevel=9, mtime=0)),
                            ('.br', brotli.compress(data, quality=11))):
            if len(packed) < len(data):
                written[name + ext] = packed
    for name, data in sorted(written.items()):
        write_if_changed(os.path.join(out, name), data)

    # What this build no longer writes: what the last one wrote, and the plain names of the
    # files renamed (earlier builds served them so).
    try:
        with open(record, encoding='utf-8') as fh:
            before = set(fh.read().split('\n'))
    except OSError:
        before = set()
    old = before | set(renamed) | {n + ext for n in renamed for ext in ('.gz', '.br')}
    for name in sorted(old - set(written) - {''}):
        path = os.path.join(out, name)
        if os.path.isfile(path):
            os.remove(path)
    write_if_changed(record, '\n'.join(sorted(written)) + '\n')


def first_download(out, limit_bytes):
    """Prints what a first visit downloads, each file once: the worker's list (the page, its
    files and the Opus sounds) and the worker; as they are, with gzip and with Brotli (from the
    copies beside them; PNG, WOFF2 and Ogg as they are). Fails over the limit with gzip."""
    with open(os.path.join(out, 'sw.js'), encoding='utf-8') as fh:
        listed = json.loads(re.search(r'^const LIST = (.*);$', fh.read(), re.M).group(1))
    names = ['index.html' if n == './' else n for n, _ in listed['common'] + listed['sounds']['opus']]
    names.append('sw.js')
    total = {'raw': 0, 'gzip': 0, 'br': 0}
    for name in names:
        path = os.path.join(out, name)
        size = os.path.getsize(path)
        total['raw'] += size
        for key, ext in (('gzip', '.gz'), ('br', '.br')):
            copy = path + ext
            total[key] += os.path.getsize(copy) if os.path.isfile(copy) else size
    mb = 1024 * 1024
    limit = int(limit_bytes)
    print(f"build/web: first download {len(names)} files, {total['raw'] / mb:.2f} MB, "
          f"{total['gzip'] / mb:.2f} MB with gzip, {total['br'] / mb:.2f} MB with Brotli "
          f"(limit {limit / mb:.1f} MB)")
    if total['gzip'] > limit:
        raise SystemExit('error: the first download is over its limit')


def main(argv):
    steps = {'sounds': sounds, 'assets': assets, 'page': page, 'maskable': maskable,
             'publish': publish, 'first-download': first_download}
    if len(argv) < 2 or argv[1] not in steps:
        raise SystemExit(__doc__)
    steps[argv[1]](*argv[2:])


if __name__ == '__main__':
    main(sys.argv)
