// Draws the app's own fixed art and sounds into public/: logos, default avatars, login art, game
// backgrounds and icons, empty states, the stone and coin icons, and the four sounds. Everything
// is computed here (a small rasteriser, our PNG writer, jpeg-js for JPEG, lamejs for MP3); the
// output is committed, so run this only after changing a drawing:
//
//   node scripts/gen-assets.mjs            # rewrites public/<asset paths>
//   node scripts/gen-assets.mjs --check    # fails when a committed asset differs from the drawing

import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { deflateSync } from 'node:zlib';

const require = createRequire(import.meta.url);
const jpeg = require('jpeg-js');
const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PUBLIC = resolve(web, 'public');

// ---------------------------------------------------------------- colours and a tiny rasteriser

const hex = (h, a = 1) => {
  const v = h.replace('#', '');
  return [parseInt(v.slice(0, 2), 16), parseInt(v.slice(2, 4), 16), parseInt(v.slice(4, 6), 16), a];
};
const mix = (a, b, t) => a.map((x, i) => x + (b[i] - x) * t);
const clamp01 = (t) => Math.max(0, Math.min(1, t));

class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Float32Array(w * h * 4); // straight RGBA, 0..255 colour, 0..1 alpha
  }
  /** Paints colour(x, y) where inside(x, y) holds, antialiased by 4x4 supersampling in the box. */
  paint(inside, colour, box = [0, 0, this.w, this.h]) {
    const [x0, y0, x1, y1] = [
      Math.max(0, Math.floor(box[0])),
      Math.max(0, Math.floor(box[1])),
      Math.min(this.w, Math.ceil(box[2])),
      Math.min(this.h, Math.ceil(box[3])),
    ];
    const c = typeof colour === 'function' ? colour : () => colour;
    for (let y = y0; y < y1; y++)
      for (let x = x0; x < x1; x++) {
        let hits = 0;
        for (let sy = 0; sy < 4; sy++)
          for (let sx = 0; sx < 4; sx++) if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) hits++;
        if (!hits) continue;
        const col = c(x + 0.5, y + 0.5);
        this.blend(x, y, col, (hits / 16) * col[3]);
      }
    return this;
  }
  fill(colour) {
    return this.paint(() => true, colour);
  }
  blend(x, y, [r, g, b], a) {
    const i = (y * this.w + x) * 4;
    const p = this.px;
    const da = p[i + 3];
    const oa = a + da * (1 - a);
    if (oa <= 0) return;
    p[i] = (r * a + p[i] * da * (1 - a)) / oa;
    p[i + 1] = (g * a + p[i + 1] * da * (1 - a)) / oa;
    p[i + 2] = (b * a + p[i + 2] * da * (1 - a)) / oa;
    p[i + 3] = oa;
  }
  rgba() {
    const out = Buffer.alloc(this.w * this.h * 4);
    for (let i = 0; i < out.length; i++) out[i] = Math.round(i % 4 === 3 ? this.px[i] * 255 : this.px[i]);
    return out;
  }
}

// shapes: [inside(x, y), box]
const circle = (cx, cy, r) => [(x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r, [cx - r, cy - r, cx + r, cy + r]];
const ring = (cx, cy, r, w) => [
  (x, y) => {
    const d = Math.hypot(x - cx, y - cy);
    return d <= r + w / 2 && d >= r - w / 2;
  },
  [cx - r - w, cy - r - w, cx + r + w, cy + r + w],
];
const rrect = (x0, y0, x1, y1, r) => [
  (x, y) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const dx = Math.max(x0 + r - x, 0, x - (x1 - r));
    const dy = Math.max(y0 + r - y, 0, y - (y1 - r));
    return dx * dx + dy * dy <= r * r;
  },
  [x0, y0, x1, y1],
];
const capsule = (ax, ay, bx, by, r) => [
  (x, y) => {
    const vx = bx - ax,
      vy = by - ay;
    const t = clamp01(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy || 1));
    return (x - ax - vx * t) ** 2 + (y - ay - vy * t) ** 2 <= r * r;
  },
  [Math.min(ax, bx) - r, Math.min(ay, by) - r, Math.max(ax, bx) + r, Math.max(ay, by) + r],
];
const polygon = (pts) => [
  (x, y) => {
    let inside = false;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
      const [xi, yi] = pts[i],
        [xj, yj] = pts[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  },
  [
    Math.min(...pts.map((p) => p[0])),
    Math.min(...pts.map((p) => p[1])),
    Math.max(...pts.map((p) => p[0])),
    Math.max(...pts.map((p) => p[1])),
  ],
];
const arc = (cx, cy, r, w, from, to) => [
  (x, y) => {
    const d = Math.hypot(x - cx, y - cy);
    if (d > r + w / 2 || d < r - w / 2) return false;
    let a = Math.atan2(y - cy, x - cx);
    if (a < from) a += Math.PI * 2;
    return a >= from && a <= to;
  },
  [cx - r - w, cy - r - w, cx + r + w, cy + r + w],
];
const minus = ([a, box], [b]) => [(x, y) => a(x, y) && !b(x, y), box];
const union = (...shapes) => [
  (x, y) => shapes.some(([f]) => f(x, y)),
  [
    Math.min(...shapes.map((s) => s[1][0])),
    Math.min(...shapes.map((s) => s[1][1])),
    Math.max(...shapes.map((s) => s[1][2])),
    Math.max(...shapes.map((s) => s[1][3])),
  ],
];
const star = (cx, cy, r1, r2, n = 5, rot = -Math.PI / 2) =>
  polygon(
    Array.from({ length: n * 2 }, (_, i) => {
      const r = i % 2 ? r2 : r1;
      const a = rot + (i * Math.PI) / n;
      return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
    }),
  );
const regular = (cx, cy, r, n, rot = -Math.PI / 2) =>
  polygon(
    Array.from({ length: n }, (_, i) => [
      cx + r * Math.cos(rot + (i * 2 * Math.PI) / n),
      cy + r * Math.sin(rot + (i * 2 * Math.PI) / n),
    ]),
  );

const draw = (cv, [f, box], colour) => cv.paint(f, colour, box);
const linear = (x0, y0, x1, y1, stops) => (x, y) => {
  const vx = x1 - x0,
    vy = y1 - y0;
  const t = clamp01(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy));
  for (let i = 1; i < stops.length; i++)
    if (t <= stops[i][0])
      return mix(stops[i - 1][1], stops[i][1], (t - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0] || 1));
  return stops[stops.length - 1][1];
};
const radial = (cx, cy, r, inner, outer) => (x, y) => mix(inner, outer, clamp01(Math.hypot(x - cx, y - cy) / r));

// A deterministic sequence for star fields.
function rng(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}
function stars(cv, seed, count, colour = hex('#ffffff', 0.7)) {
  const r = rng(seed);
  for (let i = 0; i < count; i++)
    draw(cv, circle(r() * cv.w, r() * cv.h, 0.6 + r() * 1.4), [...colour.slice(0, 3), colour[3] * (0.3 + r() * 0.7)]);
}

// ---------------------------------------------------------------- encoders

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
/** RGBA PNG with the Paeth filter on every row (smooth gradients shrink to almost nothing). */
function png(cv, { opaque = false } = {}) {
  const rgba = cv.rgba();
  const ch = opaque ? 3 : 4;
  const stride = cv.w * ch;
  const raw = Buffer.alloc((stride + 1) * cv.h);
  const px = (x, y, c) => (x < 0 || y < 0 ? 0 : rgba[(y * cv.w + x) * 4 + c]);
  for (let y = 0; y < cv.h; y++) {
    raw[y * (stride + 1)] = 4;
    for (let x = 0; x < cv.w; x++)
      for (let c = 0; c < ch; c++) {
        const a = px(x - 1, y, c),
          b = px(x, y - 1, c),
          cc = px(x - 1, y - 1, c);
        const p = a + b - cc;
        const pa = Math.abs(p - a),
          pb = Math.abs(p - b),
          pc = Math.abs(p - cc);
        const pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : cc;
        raw[y * (stride + 1) + 1 + x * ch + c] = (px(x, y, c) - pred) & 0xff;
      }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(cv.w, 0);
  ihdr.writeUInt32BE(cv.h, 4);
  ihdr[8] = 8;
  ihdr[9] = opaque ? 2 : 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
function jpg(cv, quality = 82) {
  return jpeg.encode({ data: cv.rgba(), width: cv.w, height: cv.h }, quality).data;
}

function lame() {
  const ctx = {};
  vm.createContext(ctx);
  vm.runInContext(`${readFileSync(require.resolve('lamejs/lame.all.js'), 'utf8')};this.lamejs = lamejs;`, ctx);
  return ctx.lamejs;
}
const RATE = 22050;
/** Mono MP3 of the samples (-1..1). */
function mp3(samples) {
  const { Mp3Encoder } = lame();
  const enc = new Mp3Encoder(1, RATE, 64);
  const pcm = Int16Array.from(samples, (s) => Math.round(Math.max(-1, Math.min(1, s)) * 32767));
  const parts = [];
  for (let i = 0; i < pcm.length; i += 1152) parts.push(Buffer.from(enc.encodeBuffer(pcm.subarray(i, i + 1152))));
  parts.push(Buffer.from(enc.flush()));
  return Buffer.concat(parts);
}
/** A tone with a sweep from f0 to f1, a soft attack and an exponential decay. */
function tone(seconds, f0, f1, { gain = 0.5, attack = 0.008, decay = 6, harmonics = [1, 0.3, 0.1] } = {}) {
  const n = Math.round(seconds * RATE);
  const out = new Float32Array(n);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const t = i / RATE;
    const f = f0 + (f1 - f0) * (t / seconds);
    phase += (2 * Math.PI * f) / RATE;
    const env = Math.min(1, t / attack) * Math.exp(-decay * t) * Math.min(1, (seconds - t) / 0.01);
    out[i] = gain * env * harmonics.reduce((s, h, k) => s + h * Math.sin(phase * (k + 1)), 0);
  }
  return out;
}
const concat = (...parts) => {
  const out = new Float32Array(parts.reduce((s, p) => s + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
};
const silence = (seconds) => new Float32Array(Math.round(seconds * RATE));
const layer = (a, b) => a.map((v, i) => v + (b[i] ?? 0));

// ---------------------------------------------------------------- drawings

const VIOLET = hex('#8b5cf6'),
  VIOLET_DARK = hex('#6d28d9'),
  INDIGO = hex('#4f46e5'),
  GRAD_START = hex('#7c3aed');
const WHITE = hex('#ffffff'),
  INK = hex('#0f0f12');

function logo(size) {
  const cv = new Canvas(size, size);
  const s = size / 256;
  draw(
    cv,
    rrect(8 * s, 8 * s, 248 * s, 248 * s, 56 * s),
    linear(0, 0, size, size, [
      [0, GRAD_START],
      [1, INDIGO],
    ]),
  );
  draw(cv, rrect(8 * s, 8 * s, 248 * s, 128 * s, 56 * s), hex('#ffffff', 0.06));
  // a bold "V" of two strokes with a spark above its right arm
  draw(cv, capsule(70 * s, 78 * s, 128 * s, 190 * s, 20 * s), WHITE);
  draw(cv, capsule(186 * s, 78 * s, 128 * s, 190 * s, 20 * s), hex('#ede9fe'));
  draw(cv, star(196 * s, 56 * s, 20 * s, 7 * s, 4), hex('#fcd34d'));
  return cv;
}

function userAvatar() {
  const cv = new Canvas(256, 256);
  cv.fill(
    linear(0, 0, 256, 256, [
      [0, hex('#2a2a35')],
      [1, hex('#1e1e24')],
    ]),
  );
  draw(cv, circle(128, 100, 46), hex('#a1a1aa'));
  draw(cv, minus(circle(128, 250, 92), rrect(0, 0, 256, 150, 0)), hex('#a1a1aa'));
  return cv;
}

function robotAvatar() {
  const cv = new Canvas(256, 256);
  cv.fill(
    linear(0, 0, 256, 256, [
      [0, hex('#2d1b4e')],
      [1, hex('#161233')],
    ]),
  );
  draw(cv, capsule(128, 46, 128, 70, 5), hex('#a78bfa'));
  draw(cv, circle(128, 42, 11), hex('#fcd34d'));
  draw(
    cv,
    rrect(58, 72, 198, 196, 36),
    linear(0, 72, 0, 196, [
      [0, hex('#a78bfa')],
      [1, VIOLET_DARK],
    ]),
  );
  draw(cv, rrect(78, 98, 178, 160, 22), hex('#0f0f12', 0.85));
  draw(cv, circle(106, 128, 12), hex('#22d3ee'));
  draw(cv, circle(150, 128, 12), hex('#22d3ee'));
  draw(cv, rrect(40, 114, 58, 156, 8), hex('#7c3aed'));
  draw(cv, rrect(198, 114, 216, 156, 8), hex('#7c3aed'));
  return cv;
}

function homeBanner() {
  const cv = new Canvas(480, 120);
  cv.fill(
    linear(0, 0, 480, 120, [
      [0, hex('#4c1d95')],
      [0.55, hex('#7e22ce')],
      [1, hex('#be185d')],
    ]),
  );
  draw(cv, circle(400, 20, 140), radial(400, 20, 140, hex('#f0abfc', 0.25), hex('#f0abfc', 0)));
  stars(cv, 11, 24, hex('#ffffff', 0.5));
  return cv;
}

function aiCardBackground() {
  const cv = new Canvas(300, 200);
  cv.fill(
    linear(0, 0, 300, 200, [
      [0, hex('#1e1b4b')],
      [1, hex('#312e81')],
    ]),
  );
  draw(cv, circle(250, 40, 170), radial(250, 40, 170, hex('#8b5cf6', 0.4), hex('#8b5cf6', 0)));
  stars(cv, 13, 18, hex('#ffffff', 0.45));
  return cv;
}

function aiRobot() {
  const cv = new Canvas(64, 64);
  draw(cv, capsule(32, 8, 32, 16, 1.5), hex('#a78bfa'));
  draw(cv, circle(32, 7, 3), hex('#fcd34d'));
  draw(
    cv,
    rrect(14, 16, 50, 48, 9),
    linear(0, 16, 0, 48, [
      [0, hex('#c4b5fd')],
      [1, VIOLET],
    ]),
  );
  draw(cv, rrect(19, 23, 45, 39, 6), hex('#0f0f12', 0.85));
  draw(cv, circle(26, 31, 3), hex('#22d3ee'));
  draw(cv, circle(38, 31, 3), hex('#22d3ee'));
  draw(cv, rrect(9, 27, 14, 37, 2), hex('#7c3aed'));
  draw(cv, rrect(50, 27, 55, 37, 2), hex('#7c3aed'));
  return cv;
}

function loginBackground() {
  const cv = new Canvas(616, 346);
  cv.fill(hex('#0a0718'));
  draw(cv, circle(120, 60, 260), radial(120, 60, 260, hex('#7c3aed', 0.35), hex('#7c3aed', 0)));
  draw(cv, circle(520, 300, 240), radial(520, 300, 240, hex('#4f46e5', 0.3), hex('#4f46e5', 0)));
  stars(cv, 7, 70);
  return cv;
}

function loginHero() {
  const cv = new Canvas(480, 540);
  draw(cv, circle(240, 260, 200), radial(240, 260, 200, hex('#8b5cf6', 0.45), hex('#8b5cf6', 0)));
  draw(cv, ring(240, 260, 150, 3), hex('#a78bfa', 0.35));
  draw(cv, ring(240, 260, 190, 2), hex('#a78bfa', 0.18));
  // a headset: band, ear cups and microphone
  draw(
    cv,
    arc(240, 270, 110, 22, Math.PI, Math.PI * 2),
    linear(130, 0, 350, 0, [
      [0, hex('#a78bfa')],
      [1, hex('#6d28d9')],
    ]),
  );
  draw(cv, rrect(108, 250, 160, 350, 24), hex('#7c3aed'));
  draw(cv, rrect(320, 250, 372, 350, 24), hex('#7c3aed'));
  draw(cv, rrect(120, 264, 148, 336, 12), hex('#c4b5fd'));
  draw(cv, rrect(332, 264, 360, 336, 12), hex('#c4b5fd'));
  draw(cv, arc(250, 330, 80, 10, Math.PI * 0.25, Math.PI * 0.62), hex('#a78bfa'));
  draw(cv, circle(222, 404, 14), hex('#fcd34d'));
  draw(cv, star(380, 140, 16, 6, 4), hex('#fcd34d'));
  draw(cv, star(110, 170, 10, 4, 4), hex('#22d3ee'));
  stars(cv, 11, 24, hex('#ffffff', 0.8));
  return cv;
}

// Game motifs, drawn in white at the given centre and size.
const MOTIFS = {
  lol: (cx, cy, s) => [
    minus(
      polygon([
        [cx - s, cy - s * 0.9],
        [cx + s, cy - s * 0.9],
        [cx + s, cy + s * 0.1],
        [cx, cy + s],
        [cx - s, cy + s * 0.1],
      ]),
      polygon([
        [cx - s * 0.55, cy - s * 0.5],
        [cx + s * 0.55, cy - s * 0.5],
        [cx + s * 0.55, cy + s * 0.05],
        [cx, cy + s * 0.55],
        [cx - s * 0.55, cy + s * 0.05],
      ]),
    ),
    polygon([
      [cx - s * 0.3, cy - s * 0.3],
      [cx + s * 0.3, cy - s * 0.3],
      [cx, cy + s * 0.3],
    ]),
  ],
  valorant: (cx, cy, s) => [
    polygon([
      [cx - s, cy - s * 0.8],
      [cx - s * 0.55, cy - s * 0.8],
      [cx + s * 0.1, cy + s * 0.5],
      [cx - s * 0.2, cy + s * 0.9],
    ]),
    polygon([
      [cx + s, cy - s * 0.8],
      [cx + s * 0.2, cy + s * 0.2],
      [cx + s * 0.55, cy + s * 0.2],
      [cx + s, cy - s * 0.35],
    ]),
  ],
  deltaforce: (cx, cy, s) => [
    ring(cx, cy, s * 0.75, s * 0.16),
    circle(cx, cy, s * 0.14),
    rrect(cx - s * 0.06, cy - s, cx + s * 0.06, cy - s * 0.45, 2),
    rrect(cx - s * 0.06, cy + s * 0.45, cx + s * 0.06, cy + s, 2),
    rrect(cx - s, cy - s * 0.06, cx - s * 0.45, cy + s * 0.06, 2),
    rrect(cx + s * 0.45, cy - s * 0.06, cx + s, cy + s * 0.06, 2),
  ],
  yj: (cx, cy, s) => [
    minus(circle(cx - s * 0.1, cy, s * 0.8), circle(cx + s * 0.25, cy - s * 0.15, s * 0.7)),
    capsule(cx + s * 0.9, cy - s * 0.9, cx - s * 0.2, cy + s * 0.2, s * 0.07),
    capsule(cx + s * 0.05, cy + s * 0.05, cx - s * 0.45, cy - s * 0.45, s * 0.07),
  ],
  pubg: (cx, cy, s) => [
    minus(arc(cx, cy, s * 0.8, s * 0.35, Math.PI, Math.PI * 2), circle(cx, cy + s * 0.4, 0)),
    capsule(cx - s * 0.8, cy, cx, cy + s * 0.75, s * 0.05),
    capsule(cx + s * 0.8, cy, cx, cy + s * 0.75, s * 0.05),
    capsule(cx, cy, cx, cy + s * 0.75, s * 0.05),
    rrect(cx - s * 0.2, cy + s * 0.7, cx + s * 0.2, cy + s, 4),
  ],
  csgo: (cx, cy, s) => [
    ring(cx, cy, s * 0.7, s * 0.12),
    rrect(cx - s * 0.05, cy - s, cx + s * 0.05, cy - s * 0.25, 2),
    rrect(cx - s * 0.05, cy + s * 0.25, cx + s * 0.05, cy + s, 2),
    rrect(cx - s, cy - s * 0.05, cx - s * 0.25, cy + s * 0.05, 2),
    rrect(cx + s * 0.25, cy - s * 0.05, cx + s, cy + s * 0.05, 2),
    circle(cx, cy, s * 0.08),
  ],
};
// Colours from the game table (dark, mid, accent).
const GAME_COLOURS = {
  lol: ['#0a1428', '#09395e', '#c8aa6e'],
  valorant: ['#1a0a0a', '#3d0a0a', '#ef4444'],
  deltaforce: ['#0a1a0e', '#0d3320', '#10b981'],
  yj: ['#0f0a1a', '#2d1b4e', '#8b5cf6'],
  pubg: ['#1c1308', '#3d2510', '#d97706'],
  csgo: ['#1a1a2e', '#16213e', '#f59e0b'],
};

function gameBackground(id, seed) {
  const [dark, mid, accent] = GAME_COLOURS[id].map((c) => hex(c));
  const cv = new Canvas(640, 360);
  cv.fill(
    linear(0, 0, 640, 360, [
      [0, dark],
      [0.4, mid],
      [1, mix(mid, accent, 0.55)],
    ]),
  );
  draw(cv, circle(470, 120, 260), radial(470, 120, 260, [...accent.slice(0, 3), 0.35], [...accent.slice(0, 3), 0]));
  for (let k = 0; k < 5; k++) draw(cv, capsule(-40 + k * 150, 380, 120 + k * 150, -20, 1.2), hex('#ffffff', 0.05));
  stars(cv, seed, 40, hex('#ffffff', 0.5));
  for (const shape of MOTIFS[id](470, 130, 78)) draw(cv, shape, hex('#ffffff', 0.82));
  return cv;
}

function gameIcon(id) {
  const [dark, , accent] = GAME_COLOURS[id].map((c) => hex(c));
  const cv = new Canvas(128, 128);
  draw(
    cv,
    rrect(4, 4, 124, 124, 28),
    linear(0, 0, 128, 128, [
      [0, mix(accent, WHITE, 0.1)],
      [1, mix(dark, accent, 0.45)],
    ]),
  );
  for (const shape of MOTIFS[id](64, 66, 36)) draw(cv, shape, WHITE);
  return cv;
}

function emptyState(kind) {
  const cv = new Canvas(264, 264);
  const line = hex('#a78bfa', 0.9),
    soft = hex('#8b5cf6', 0.16),
    muted = hex('#71717a');
  draw(cv, circle(132, 140, 104), soft);
  if (kind === 'orders') {
    draw(cv, minus(rrect(76, 56, 188, 212, 14), rrect(84, 64, 180, 204, 8)), line);
    draw(cv, rrect(106, 44, 158, 70, 8), line);
    for (let i = 0; i < 3; i++) draw(cv, rrect(100, 100 + i * 30, 164, 108 + i * 30, 4), muted);
  } else if (kind === 'recordings') {
    draw(cv, minus(rrect(104, 52, 160, 150, 28), rrect(112, 60, 152, 142, 20)), line);
    draw(cv, arc(132, 130, 46, 8, 0, Math.PI), line);
    draw(cv, rrect(128, 176, 136, 204, 3), line);
    draw(cv, rrect(104, 200, 160, 208, 4), line);
    for (let i = 0; i < 3; i++) draw(cv, rrect(122, 82 + i * 16, 142, 88 + i * 16, 3), muted);
  } else {
    draw(cv, minus(rrect(60, 64, 204, 176, 20), rrect(68, 72, 196, 168, 14)), line);
    draw(
      cv,
      polygon([
        [92, 168],
        [118, 168],
        [90, 204],
      ]),
      line,
    );
    draw(cv, star(132, 120, 34, 14), hex('#fcd34d', 0.9));
  }
  return cv;
}

// The arbitration page's mascot: a balance on a shield.
function arbitrationMascot() {
  const cv = new Canvas(160, 160);
  const line = hex('#a78bfa', 0.95),
    gold = hex('#fcd34d', 0.95);
  draw(cv, circle(80, 84, 70), hex('#8b5cf6', 0.16));
  draw(
    cv,
    polygon([
      [80, 22],
      [130, 40],
      [124, 100],
      [80, 138],
      [36, 100],
      [30, 40],
    ]),
    hex('#8b5cf6', 0.35),
  );
  draw(cv, rrect(77, 44, 83, 112, 3), line);
  draw(cv, rrect(48, 52, 112, 58, 3), line);
  draw(cv, arc(56, 78, 16, 5, 0, Math.PI), gold);
  draw(cv, arc(104, 78, 16, 5, 0, Math.PI), gold);
  draw(cv, rrect(62, 110, 98, 118, 4), line);
  return cv;
}

// The "VS" mark between both sides of a case.
function arbitrationVs() {
  const cv = new Canvas(96, 96);
  draw(cv, circle(48, 48, 44), hex('#8b5cf6', 0.25));
  draw(
    cv,
    polygon([
      [18, 30],
      [28, 30],
      [36, 58],
      [44, 30],
      [54, 30],
      [41, 68],
      [31, 68],
    ]),
    hex('#f87171', 0.95),
  );
  draw(
    cv,
    union(
      rrect(56, 30, 80, 38, 4),
      rrect(56, 30, 64, 52, 4),
      rrect(56, 45, 80, 53, 4),
      rrect(72, 45, 80, 68, 4),
      rrect(56, 60, 80, 68, 4),
    ),
    hex('#60a5fa', 0.95),
  );
  return cv;
}

function stoneGem() {
  const cv = new Canvas(64, 64);
  draw(
    cv,
    polygon([
      [18, 10],
      [46, 10],
      [60, 26],
      [32, 58],
      [4, 26],
    ]),
    linear(0, 10, 0, 58, [
      [0, hex('#c4b5fd')],
      [1, hex('#6d28d9')],
    ]),
  );
  draw(
    cv,
    polygon([
      [18, 10],
      [46, 10],
      [40, 26],
      [24, 26],
    ]),
    hex('#ede9fe', 0.8),
  );
  draw(
    cv,
    polygon([
      [24, 26],
      [40, 26],
      [32, 58],
    ]),
    hex('#a78bfa', 0.9),
  );
  draw(
    cv,
    polygon([
      [4, 26],
      [24, 26],
      [32, 58],
    ]),
    hex('#7c3aed', 0.9),
  );
  return cv;
}

function coin() {
  const cv = new Canvas(64, 64);
  draw(
    cv,
    circle(32, 32, 28),
    linear(0, 4, 0, 60, [
      [0, hex('#fcd34d')],
      [1, hex('#d97706')],
    ]),
  );
  draw(cv, ring(32, 32, 21, 3), hex('#fff7d6', 0.8));
  draw(cv, star(32, 32, 11, 5), hex('#fffbeb'));
  return cv;
}

// Cultivation level badges: a hexagon in the level's colour with one pip per rank.
const LEVEL_BADGES = [
  ['lianqi', ['#71717a']],
  ['zhuji', ['#58a6ff']],
  ['jindan', ['#d29922']],
  ['yuanying', ['#8b5cf6']],
  ['huashen', ['#f43f5e']],
  ['lianxu', ['#3fb950']],
  ['dadi', ['#fcd34d', '#f43f5e']],
];

function levelBadge(rank) {
  const [, colours] = LEVEL_BADGES[rank];
  const [from, to] = [hex(colours[0]), hex(colours[1] ?? colours[0])];
  const cv = new Canvas(72, 72);
  const fill =
    colours.length > 1
      ? linear(6, 0, 66, 0, [
          [0, from],
          [1, to],
        ])
      : linear(0, 4, 0, 68, [
          [0, mix(from, WHITE, 0.25)],
          [1, mix(from, INK, 0.25)],
        ]);
  draw(cv, regular(36, 36, 33, 6), fill);
  draw(cv, regular(36, 36, 26, 6), hex('#0f0f12', 0.35));
  draw(cv, star(36, 30, 12, 5), hex('#ffffff', 0.95));
  const n = rank + 1,
    gap = 7,
    x0 = 36 - ((n - 1) * gap) / 2;
  for (let i = 0; i < n; i++) draw(cv, circle(x0 + i * gap, 52, 2.4), hex('#ffffff', 0.9));
  return cv;
}

// The "全部" game icon: four tiles.
function allCategory() {
  const cv = new Canvas(36, 36);
  const tile = linear(0, 0, 36, 36, [
    [0, hex('#c4b5fd')],
    [1, VIOLET_DARK],
  ]);
  for (const [x, y] of [
    [3, 3],
    [19, 3],
    [3, 19],
    [19, 19],
  ])
    draw(cv, rrect(x, y, x + 14, y + 14, 4), tile);
  return cv;
}

// Payment method icons, as small SVG documents.
const svg = (body) =>
  Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">${body}</svg>\n`,
    'utf8',
  );
const alipayIcon = () =>
  svg(
    '<rect width="32" height="32" rx="7" fill="#1677ff"/><path d="M8 10h16M16 7v8M10 15h12c-1.5 6-6 9.5-12 11M13 19c3 2.5 6.5 4.2 11 5" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>',
  );
const wechatIcon = () =>
  svg(
    '<rect width="32" height="32" rx="7" fill="#07c160"/><ellipse cx="13" cy="13.5" rx="8" ry="6.5" fill="#fff"/><path d="M8.5 18.5l-1 3.5 3.6-2z" fill="#fff"/><ellipse cx="20.5" cy="19.5" rx="6.5" ry="5.2" fill="#fff" stroke="#07c160" stroke-width="1.2"/><circle cx="10.3" cy="12" r="1.2" fill="#07c160"/><circle cx="15.7" cy="12" r="1.2" fill="#07c160"/><circle cx="18.4" cy="18.6" r="1" fill="#07c160"/><circle cx="22.6" cy="18.6" r="1" fill="#07c160"/>',
  );

// ---------------------------------------------------------------- sounds

function soundKill() {
  return concat(tone(0.09, 660, 880, { gain: 0.45, decay: 10 }), tone(0.26, 990, 1320, { gain: 0.5, decay: 9 }));
}
function soundDeath() {
  return tone(0.6, 330, 150, { gain: 0.5, decay: 4, harmonics: [1, 0.5, 0.25, 0.1] });
}
function soundMessage() {
  return concat(tone(0.12, 1046, 1046, { gain: 0.35, decay: 14 }), tone(0.22, 1568, 1568, { gain: 0.35, decay: 10 }));
}
function soundRing() {
  const burst = () =>
    layer(
      tone(0.4, 440, 440, { gain: 0.25, decay: 0.5, harmonics: [1] }),
      tone(0.4, 480, 480, { gain: 0.25, decay: 0.5, harmonics: [1] }),
    );
  return concat(burst(), silence(0.2), burst(), silence(1.0));
}

// The built-in AI characters: a portrait card and a wide stage art each, tinted per character.
const CHARACTER_IDS = [
  'lu-chenzhou',
  'gu-nanzhu',
  'qi-yao',
  'wen-zhiyan',
  'mo-ting',
  'lin-shuang',
  'xia-yang',
  'cheng-ran',
  'su-ruanruan',
  'tang-tang',
  'tao-tao',
];
const CHARACTER_TINTS = [
  '#1e3a8a',
  '#9d174d',
  '#b45309',
  '#065f46',
  '#111827',
  '#0e7490',
  '#ca8a04',
  '#b91c1c',
  '#db2777',
  '#c026d3',
  '#7c3aed',
];

function characterFigure(cv, cx, base, scale, tint) {
  draw(cv, circle(cx, base - 70 * scale, 26 * scale), hex('#f5d0c5', 0.95));
  draw(cv, capsule(cx - 30 * scale, base - 10 * scale, cx + 30 * scale, base - 10 * scale, 30 * scale), tint);
}

function characterCard(i) {
  const cv = new Canvas(180, 240);
  const tint = hex(CHARACTER_TINTS[i]);
  cv.fill(
    linear(0, 0, 0, 240, [
      [0, mix(tint, WHITE, 0.25)],
      [1, mix(tint, INK, 0.6)],
    ]),
  );
  stars(cv, 200 + i, 14, hex('#ffffff', 0.4));
  characterFigure(cv, 90, 250, 1.4, mix(tint, INK, 0.3));
  return cv;
}

function characterWide(i) {
  const cv = new Canvas(480, 200);
  const tint = hex(CHARACTER_TINTS[i]);
  cv.fill(
    linear(0, 0, 480, 200, [
      [0, mix(tint, INK, 0.5)],
      [1, mix(tint, WHITE, 0.15)],
    ]),
  );
  draw(cv, circle(100, 40, 160), radial(100, 40, 160, hex('#ffffff', 0.2), hex('#ffffff', 0)));
  stars(cv, 300 + i, 22, hex('#ffffff', 0.4));
  characterFigure(cv, 120, 215, 1.5, mix(tint, INK, 0.3));
  return cv;
}

// ---------------------------------------------------------------- the asset table

const games = ['lol', 'valorant', 'deltaforce', 'yj', 'pubg', 'csgo'];
const BG = {
  lol: 'bg/lol.jpg',
  valorant: 'bg/valorant.png',
  deltaforce: 'bg/deltaforce.jpeg',
  yj: 'bg/yj.png',
  pubg: 'bg/pubg.png',
  csgo: 'bg/cs.jpg',
};
const ICON = {
  lol: 'games/lol.png',
  valorant: 'games/valorant.png',
  deltaforce: 'games/deltaforce.png',
  yj: 'games/naraka.png',
  pubg: 'games/pubg.png',
  csgo: 'games/cs2.png',
};

function encodeFor(path, cv) {
  if (/\.jpe?g$/.test(path)) return jpg(cv);
  return png(cv);
}

export const ASSETS = {
  'logo.png': () => png(logo(256)),
  'v2/logo.png': () => png(logo(128)),
  'default-user-avatar.jpg': () => jpg(userAvatar()),
  'default-avatar.jpg': () => jpg(robotAvatar()),
  'login-bg.png': () => png(loginBackground(), { opaque: true }),
  'v2/banner.png': () => png(homeBanner(), { opaque: true }),
  'v2/ai-card-bg.png': () => png(aiCardBackground(), { opaque: true }),
  'v2/ai-robot.png': () => png(aiRobot()),
  'login-hero.png': () => png(loginHero()),
  ...Object.fromEntries(games.map((g, i) => [BG[g], () => encodeFor(BG[g], gameBackground(g, 100 + i))])),
  ...Object.fromEntries(games.map((g) => [ICON[g], () => png(gameIcon(g))])),
  'empty/orders.png': () => png(emptyState('orders')),
  'empty/recordings.png': () => png(emptyState('recordings')),
  'empty/review.png': () => png(emptyState('review')),
  'peiwan/stone-gem.png': () => png(stoneGem()),
  'arbitration/mascot.png': () => png(arbitrationMascot()),
  'arbitration/vs.png': () => png(arbitrationVs()),
  'peiwan/coin.png': () => png(coin()),
  'peiwan/all-category.png': () => png(allCategory()),
  ...Object.fromEntries(LEVEL_BADGES.map(([file], rank) => [`levels/${file}.png`, () => png(levelBadge(rank))])),
  'pay/alipay.svg': alipayIcon,
  'pay/wechat.svg': wechatIcon,
  ...Object.fromEntries(
    CHARACTER_IDS.flatMap((id, i) => [
      [`v2/ai/card-${id}.png`, () => png(characterCard(i), { opaque: true })],
      [`v2/ai/wide-${id}.png`, () => png(characterWide(i), { opaque: true })],
    ]),
  ),
  'sounds/kill.mp3': () => mp3(soundKill()),
  'sounds/death.mp3': () => mp3(soundDeath()),
  'sounds/message.mp3': () => mp3(soundMessage()),
  'sounds/ring.mp3': () => mp3(soundRing()),
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const check = process.argv.includes('--check');
  let total = 0;
  const stale = [];
  for (const [path, make] of Object.entries(ASSETS)) {
    const bytes = make();
    total += bytes.length;
    const file = resolve(PUBLIC, path);
    if (check) {
      const same =
        existsSync(file) &&
        createHash('sha256').update(readFileSync(file)).digest('hex') ===
          createHash('sha256').update(bytes).digest('hex');
      if (!same) stale.push(path);
      continue;
    }
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, bytes);
    console.log(`${path.padEnd(28)} ${(bytes.length / 1024).toFixed(1).padStart(7)} KB`);
  }
  console.log(`total ${(total / 1024).toFixed(1)} KB`);
  if (stale.length) {
    console.error(`differs from the drawing: ${stale.join(', ')}`);
    process.exit(1);
  }
}
