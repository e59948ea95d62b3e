import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import { button, cleanup, click, flush, key, render } from '../../test-util/render';
import { checkAsrModel, checkOcrModel, downloadOcrModel, isOcrModelMissingMessage, modelSizeText } from './localModels';
import { ModelDownloadDialog } from './ModelDownloadDialog';

const fake = installFakeBridge('main');

const file = (name: string, size: number, exists = false) => ({
  file: name,
  url: `https://files.test/${name}`,
  exists,
  size,
});
const ocrAnswer = (modelsReady: boolean, sizes = [120_000_000, 30_000_000]) => ({
  ready: modelsReady,
  models_ready: modelsReady,
  runtime_ready: true,
  runtime: { available: true, path: '/opt/DirectML.dll', source: 'app', message: '' },
  models: sizes.map((s, i) => file(`m${i}.onnx`, s, modelsReady)),
});

/** Answers the check from a list, one answer per call (the last one repeats). */
function checks(cmd: string, ...answers: unknown[]) {
  let n = 0;
  fake.set(cmd, () => {
    const a = answers[Math.min(n++, answers.length - 1)];
    if (a instanceof Error) return Promise.reject(a.message);
    return a;
  });
}

/** A download command the test finishes by hand. */
function pendingDownload(cmd: string) {
  const d: { resolve: () => void; reject: (text: string) => void } = { resolve: () => {}, reject: () => {} };
  fake.set(cmd, () => new Promise((res, rej) => ((d.resolve = () => res(null)), (d.reject = rej))));
  return d;
}

const progress = (name: string, percentage: number | null) =>
  fake.emit('velq-event', {
    ModelDownloadProgress: { name, status: 'downloading', file: 'm0.onnx', current: 0, total: 2, percentage },
  });

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
const text = () => dialog()?.textContent ?? '';
const shown = () => document.querySelector('[data-testid="model-progress"]')?.textContent ?? null;

beforeEach(() => {
  fake.calls.length = 0;
});
afterEach(cleanup);

describe('ModelDownloadDialog', () => {
  it('shows the size, raises the progress without going back, stays open on Escape while downloading, and reports ready once', async () => {
    checks('check_ocr_model', ocrAnswer(false), ocrAnswer(true));
    const dl = pendingDownload('download_ocr_model');
    const onClose = vi.fn();
    const onReady = vi.fn();
    await render(
      <ModelDownloadDialog
        open
        kind="ocr"
        reason="启动陪伴需要对局画面的文字识别（OCR 模型）"
        onClose={onClose}
        onReady={onReady}
      />,
    );
    await flush();
    expect(text()).toContain('下载 OCR 模型');
    expect(text()).toContain('启动陪伴需要对局画面的文字识别（OCR 模型）');
    expect(document.querySelector('[data-testid="model-missing"]')!.textContent).toBe(
      '尚未下载（合计 约 143 MB）。模型不随安装包分发，下载一次后完全本地运行。',
    );

    await click(button(document, '下载'));
    await flush();
    expect(shown()).toBe('下载中… ');
    expect(button(document, '取消')!.disabled).toBe(true);
    const seen: Array<string | null> = [];
    for (const p of [40, 35, 60]) {
      progress('ocr', p);
      progress('asr', 99); // the other kind's events do not count
      await flush(1);
      seen.push(shown());
    }
    expect(seen).toEqual(['下载中… 40%', '下载中… 40%', '下载中… 60%']);

    await key(document.activeElement ?? document.body, 'Escape');
    await click(document.querySelector('.ui-mask'));
    expect(onClose).not.toHaveBeenCalled();
    expect(dialog()).not.toBeNull();

    dl.resolve();
    await flush();
    expect(text()).toContain('模型已就绪，可以继续使用。');
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(button(document, '关闭')).not.toBeNull();
    await key(document.activeElement ?? document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    await click(button(document, '完成'));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(callsOf(fake, 'download_ocr_model')).toHaveLength(1);
  });

  it('a model already present is ready without a download and without onReady', async () => {
    checks('check_asr_model', { ready: true, models: [file('model.int8.onnx', 240_000_000, true)] });
    const onReady = vi.fn();
    await render(<ModelDownloadDialog open kind="asr" onClose={() => {}} onReady={onReady} />);
    await flush();
    expect(text()).toContain('下载语音识别模型');
    expect(text()).toContain('模型已就绪，可以继续使用。');
    expect(onReady).not.toHaveBeenCalled();
  });

  it.each<[string, string, unknown[], ((d: ReturnType<typeof pendingDownload>) => void) | null, string]>([
    ['a failing check', 'ocr', [new Error('folders unavailable')], null, '无法检查本地模型状态，请重启应用后重试'],
    ['an asr answer without a ready flag', 'asr', [{ models: [] }], null, '无法检查本地模型状态，请重启应用后重试'],
    [
      'a failed download shows its text',
      'ocr',
      [ocrAnswer(false)],
      (d) => d.reject('下载失败 m0.onnx: HTTP 404 Not Found'),
      '下载失败 m0.onnx: HTTP 404 Not Found',
    ],
    ['a failed download without text', 'ocr', [ocrAnswer(false)], (d) => d.reject(''), '下载失败'],
    [
      'a download that ends with the model still missing',
      'ocr',
      [ocrAnswer(false)],
      (d) => d.resolve(),
      '下载已结束但模型仍未就绪，请重试或检查网络后重启应用',
    ],
    [
      'a download followed by a failing check',
      'ocr',
      [ocrAnswer(false), new Error('gone')],
      (d) => d.resolve(),
      '下载已结束但模型仍未就绪，请重试或检查网络后重启应用',
    ],
  ])('%s', async (_n, kind, answers, finish, message) => {
    checks(kind === 'ocr' ? 'check_ocr_model' : 'check_asr_model', ...answers);
    const dl = pendingDownload(kind === 'ocr' ? 'download_ocr_model' : 'download_asr_model');
    await render(<ModelDownloadDialog open kind={kind as 'ocr' | 'asr'} onClose={() => {}} />);
    await flush();
    if (finish) {
      await click(button(document, '下载'));
      finish(dl);
      await flush();
    }
    expect(document.querySelector('[role="alert"]')!.textContent).toBe(message);
    expect(button(document, '重试')).not.toBeNull();
  });

  it('a result that arrives after the dialog closed is dropped, and reopening checks again', async () => {
    let answer!: (v: unknown) => void;
    fake.set('check_ocr_model', () => new Promise((r) => (answer = r)));
    const r = await render(<ModelDownloadDialog open kind="ocr" onClose={() => {}} />);
    expect(text()).toContain('正在检查本地模型…');
    await r.rerender(<ModelDownloadDialog open={false} kind="ocr" onClose={() => {}} />);
    answer(ocrAnswer(true));
    await flush();
    expect(dialog()).toBeNull();
    checks('check_ocr_model', ocrAnswer(false, [1_610_612_736]));
    await r.rerender(<ModelDownloadDialog open kind="ocr" onClose={() => {}} />);
    await flush();
    expect(text()).toContain('尚未下载（合计 1.5 GB）。');
  });
});

describe('ModelDownloadDialog over the fake bridge defaults', () => {
  it('downloads a missing speech model with a rising progress bar and ends ready', async () => {
    for (const cmd of ['check_asr_model', 'download_asr_model']) fake.unset(cmd);
    const onReady = vi.fn();
    await render(<ModelDownloadDialog open kind="asr" onClose={() => {}} onReady={onReady} />);
    await flush();
    expect(document.querySelector('[data-testid="model-missing"]')!.textContent).toContain('（合计 约 86 MB）');
    await click(button(document, '下载'));
    const widths: number[] = [];
    await vi.waitFor(
      async () => {
        await flush(1);
        const bar = document.querySelector<HTMLElement>('[role="progressbar"]');
        if (bar) widths.push(Number(bar.getAttribute('aria-valuenow')));
        expect(text()).toContain('模型已就绪');
      },
      { timeout: 3000, interval: 20 },
    );
    expect(widths.every((w, i) => i === 0 || w >= widths[i - 1]!)).toBe(true);
    expect(onReady).toHaveBeenCalledTimes(1);
  });
});

describe('local model entry points', () => {
  it('a failing OCR check reads as not ready with its fixed texts', async () => {
    fake.set('check_ocr_model', { reject: 'boom' });
    expect(await checkOcrModel()).toEqual({
      ready: false,
      models_ready: false,
      runtime_ready: false,
      runtime: { available: false, path: null, source: null, message: '无法检查 DirectML 运行库' },
      models: [],
      error: '无法检查 OCR 依赖。请重启应用后重试，仍失败请重新安装最新版客户端。',
    });
  });

  it.each<[unknown, string | undefined]>([
    [{ reject: 'x' }, '无法检查语音识别模型状态'],
    [{ models: [] }, '语音识别模型状态返回异常'],
    [{ ready: false, models: [] }, undefined],
  ])('asr check of %j → error %j', async (answer, error) => {
    fake.set('check_asr_model', answer);
    expect((await checkAsrModel()).error).toBe(error);
  });

  it('a second download during a running one joins it', async () => {
    const dl = pendingDownload('download_ocr_model');
    const a = downloadOcrModel();
    const b = downloadOcrModel();
    await vi.waitFor(() => expect(callsOf(fake, 'download_ocr_model')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 0));
    dl.resolve();
    await Promise.all([a, b]);
    expect(callsOf(fake, 'download_ocr_model')).toHaveLength(1);
    fake.set('download_ocr_model', null);
    await downloadOcrModel();
    expect(callsOf(fake, 'download_ocr_model')).toHaveLength(2);
  });

  it.each([
    [150_000_000, '约 143 MB'],
    [1_610_612_736, '1.5 GB'],
    [1024 ** 3, '1.0 GB'],
    [52_428_800, '约 50 MB'],
    [524_288, '512 KB'],
    [0, ''],
    [-1, ''],
    [Infinity, ''],
  ])('size text of %d is %j', (bytes, expected) => {
    expect(modelSizeText(bytes)).toBe(expected);
  });

  it.each([
    ['ocr-server 模型未下载（缺失: a.onnx）', false],
    ['OCR 模型未下载，请在「顶栏齿轮 › 偏好设置 › 本地模型」里下载后重试', true],
    ['OCR 模型文件缺失', true],
    ['OCR 依赖预检失败', false],
  ])('%s names a missing OCR model: %s', (t, expected) => {
    expect(isOcrModelMissingMessage(t)).toBe(expected);
  });
});
