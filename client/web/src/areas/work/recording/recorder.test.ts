// @vitest-environment node
// Node's own Blob survives the fake IndexedDB's structured clone (the DOM test window's does not).
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { assemble, DB_NAME, listRecordings, saveChunk, saveMeta, finishRecording } from './queue';
import {
  fileNameFor,
  flushRecordingQueue,
  SEGMENT_MS,
  segmentId,
  startOrderRecording,
  UPLOAD_FAILED,
} from './recorder';

// A MediaRecorder whose data the test hands out; stop() delivers the held data, then "stop".
class FakeRecorder extends EventTarget {
  static made: FakeRecorder[] = [];
  /** What this engine records when asked for nothing in particular; WebKit refuses WebM. */
  static engine: { default: string; refusesWebm: boolean } = { default: 'audio/webm', refusesWebm: false };
  state: 'inactive' | 'recording' = 'inactive';
  mimeType = FakeRecorder.engine.default;
  held: Blob | null = null;
  constructor(_s: MediaStream, o?: { mimeType?: string }) {
    super();
    if (o?.mimeType === 'audio/webm' && FakeRecorder.engine.refusesWebm)
      throw new DOMException('unsupported', 'NotSupportedError');
    if (o?.mimeType) this.mimeType = o.mimeType;
    FakeRecorder.made.push(this);
  }
  start() {
    this.state = 'recording';
  }
  data(bytes: number) {
    const e = new Event('dataavailable') as Event & { data: Blob };
    e.data = new Blob([new Uint8Array(bytes)], { type: this.mimeType });
    this.dispatchEvent(e);
  }
  stop() {
    this.state = 'inactive';
    setTimeout(() => this.dispatchEvent(new Event('stop')), 0);
  }
}

interface Upload {
  fields: Record<string, string>;
  fileName: string;
  fileType: string;
}
let uploads: Upload[] = [];
let uploadStatus = 200;

beforeEach(() => {
  FakeRecorder.made = [];
  FakeRecorder.engine = { default: 'audio/webm', refusesWebm: false };
  uploads = [];
  uploadStatus = 200;
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (_url, init) => {
    const form = init?.body as FormData;
    const fields: Record<string, string> = {};
    let fileName = '';
    let fileType = '';
    for (const [k, v] of form.entries()) {
      if (typeof v === 'string') fields[k] = v;
      else [fileName, fileType] = [(v as File).name, (v as File).type];
    }
    uploads.push({ fields, fileName, fileType });
    return new Response('{}', { status: uploadStatus });
  });
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await new Promise<void>((resolve) => {
    const r = indexedDB.deleteDatabase(DB_NAME);
    r.onsuccess = r.onerror = () => resolve();
  });
});

const stream = {} as MediaStream;
const settle = () => new Promise((r) => setTimeout(r, 20));

describe('order recording', () => {
  it('a half-second recording of 600 bytes leaves nothing queued and uploads nothing', async () => {
    const rec = startOrderRecording(stream, { channel: 'external:kook:7', speaker: 'companion', orderId: 7 });
    await settle();
    FakeRecorder.made[0]!.data(600);
    await rec.stop();
    expect(await listRecordings()).toEqual([]);
    expect(uploads).toEqual([]);
  });

  it('a finished segment uploads with its order id, recorded-at time and a .webm name, then leaves the queue', async () => {
    const onRecording = vi.fn();
    const rec = startOrderRecording(stream, {
      channel: 'external:kook:7',
      speaker: 'companion',
      orderId: 7,
      onRecording,
    });
    await settle();
    FakeRecorder.made[0]!.data(800);
    FakeRecorder.made[0]!.data(800);
    await rec.stop();
    await rec.stop();
    expect(onRecording.mock.calls).toEqual([[true], [false]]);
    expect(uploads).toHaveLength(1);
    const u = uploads[0]!;
    expect(u.fileName).toMatch(/^rec-\d+\.webm$/);
    expect(Object.keys(u.fields)).toEqual([
      'channel',
      'speaker',
      'segment_id',
      'order_id',
      'recorded_at',
      'duration_ms',
    ]);
    expect(u.fields).toMatchObject({ channel: 'external:kook:7', speaker: 'companion', order_id: '7' });
    expect(Number.isNaN(Date.parse(u.fields['recorded_at']!))).toBe(false);
    expect(await listRecordings()).toEqual([]);
  });

  it('an engine that records only MP4 (WebKit): the upload is named .mp4 and typed audio/mp4, also when sent from the queue later', async () => {
    FakeRecorder.engine = { default: 'audio/mp4', refusesWebm: true };
    uploadStatus = 503;
    const rec = startOrderRecording(stream, { channel: 'c', speaker: 'companion', orderId: 7 });
    await settle();
    FakeRecorder.made[0]!.data(1500);
    await rec.stop();
    expect(uploads.map((u) => [u.fileName.replace(/\d+/, 'N'), u.fileType])).toEqual(
      Array(3).fill(['rec-N.mp4', 'audio/mp4']),
    );
    uploads = [];
    uploadStatus = 200;
    await flushRecordingQueue();
    expect(uploads.map((u) => [u.fileName.replace(/\d+/, 'N'), u.fileType])).toEqual([['rec-N.mp4', 'audio/mp4']]);
  });

  it.each([
    ['audio/webm;codecs=opus', 'webm'],
    ['audio/ogg; codecs=opus', 'ogg'],
    ['audio/mp4', 'mp4'],
    ['audio/mp4;codecs=mp4a.40.2', 'mp4'],
    ['audio/x-m4a', 'm4a'],
    ['AUDIO/WAV', 'wav'],
    ['audio/x-weird+thing', 'xweirdth'],
    ['', 'webm'],
  ])('a blob of type "%s" is named .%s', (type, ext) => {
    expect(fileNameFor(new Blob([], { type }), 42)).toBe(`rec-42.${ext}`);
  });

  it('an upload that fails 3 times is reported and kept; a flush 25 hours later drops it unsent', async () => {
    uploadStatus = 503;
    const onError = vi.fn();
    const rec = startOrderRecording(stream, { channel: 'c', speaker: 'companion', orderId: 7, onError });
    await settle();
    FakeRecorder.made[0]!.data(2000);
    await rec.stop();
    expect(uploads).toHaveLength(3);
    expect(onError).toHaveBeenCalledWith(UPLOAD_FAILED);
    const [kept] = await listRecordings();
    expect(kept).toMatchObject({ state: 'ready', orderId: 7 });
    expect((await assemble(kept!.id)).size).toBe(2000);
    uploads = [];
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + 25 * 3600_000 });
    await flushRecordingQueue();
    expect(uploads).toEqual([]);
    expect(await listRecordings()).toEqual([]);
  });

  it('rotates at the first chunk after 5 minutes; the next segment starts with a new id after the upload attempt', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() });
    const rec = startOrderRecording(stream, { channel: 'c', speaker: 'companion', orderId: 7 });
    await settle();
    FakeRecorder.made[0]!.data(1500);
    vi.setSystemTime(Date.now() + SEGMENT_MS);
    FakeRecorder.made[0]!.data(1500);
    // The rotation stores, uploads and starts the next recorder asynchronously.
    await vi.waitFor(() => expect(uploads).toHaveLength(1), { timeout: 10_000 });
    await vi.waitFor(() => expect(FakeRecorder.made).toHaveLength(2), { timeout: 10_000 });
    FakeRecorder.made[1]!.data(1200);
    await rec.stop();
    expect(uploads).toHaveLength(2);
    expect(uploads[0]!.fields['segment_id']).not.toBe(uploads[1]!.fields['segment_id']);
    expect(Number(uploads[0]!.fields['duration_ms'])).toBeGreaterThanOrEqual(SEGMENT_MS);
  });
});

describe('queue flush', () => {
  const meta = (id: string, startedAt: number, orderId = 7) => ({
    id,
    channel: 'c',
    speaker: 'companion',
    orderId,
    startedAt,
    recordedAt: new Date(startedAt).toISOString(),
    durationMs: 0,
  });

  it('recovers a segment left active for more than 2 minutes and uploads it with the duration up to its last write', async () => {
    const t0 = Date.now();
    vi.useFakeTimers({ toFake: ['Date'], now: t0 });
    await saveMeta(meta('crashed', t0));
    vi.setSystemTime(t0 + 40_000);
    await saveChunk({ recordingId: 'crashed', sequence: 0, blob: new Blob([new Uint8Array(1500)]) });
    vi.setSystemTime(t0 + 40_000 + 60_000);
    await flushRecordingQueue();
    expect(uploads).toEqual([]);
    vi.setSystemTime(t0 + 40_000 + 121_000);
    await flushRecordingQueue();
    expect(uploads).toHaveLength(1);
    expect(uploads[0]!.fields).toMatchObject({ segment_id: 'crashed', duration_ms: '40000' });
    expect(await listRecordings()).toEqual([]);
  });

  it('with 105 ready segments the 5 oldest by update time are dropped unsent; the other 100 upload', async () => {
    const t0 = Date.now() - 3600_000;
    vi.useFakeTimers({ toFake: ['Date'], now: t0 });
    const id = (i: number) => `s${String(i).padStart(3, '0')}`;
    for (let i = 0; i < 105; i++) {
      vi.setSystemTime(t0 + i * 1000);
      await saveMeta(meta(id(i), t0));
      await saveChunk({ recordingId: id(i), sequence: 0, blob: new Blob([new Uint8Array(1200)]) });
      await finishRecording(id(i), 1000);
    }
    vi.useRealTimers();
    await flushRecordingQueue();
    const sent = new Set(uploads.map((u) => u.fields['segment_id']));
    expect(sent.size).toBe(100);
    for (let i = 0; i < 5; i++) expect(sent.has(id(i))).toBe(false);
    expect(sent.has(id(5))).toBe(true);
    expect(await listRecordings()).toEqual([]);
  }, 20_000);

  it('keeps a segment with an order id but no readable recorded-at time', async () => {
    await saveMeta({ ...meta('no-time', Date.now()), startedAt: Number.NaN, recordedAt: 'garbage' });
    await saveChunk({ recordingId: 'no-time', sequence: 0, blob: new Blob([new Uint8Array(1500)]) });
    await finishRecording('no-time', 1000);
    await flushRecordingQueue();
    expect(uploads).toEqual([]);
    expect((await listRecordings()).map((m) => m.id)).toEqual(['no-time']);
  });
});

describe('segment ids', () => {
  it('come from the secure source: its UUID, else its random bytes, never Math.random', () => {
    const weak = vi.spyOn(Math, 'random');
    expect(segmentId({ getRandomValues: (a: Uint8Array) => a, randomUUID: () => 'u-1' } as never)).toBe('u-1');
    const fill = vi.fn(<T extends ArrayBufferView | null>(a: T) => (new Uint8Array(a!.buffer).fill(35), a));
    expect(segmentId({ getRandomValues: fill } as never)).toMatch(/^\d+-(0z){8}$/);
    expect(() => segmentId(null as never)).toThrow('no secure random source');
    expect(weak).not.toHaveBeenCalled();
    weak.mockRestore();
  });
});
