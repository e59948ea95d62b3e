// The model settings dialog in the built main page: sources per task with their toasts and tags,
// the form's checks, stale test results, automatic vision and the response mode, number fields
// that commit on blur, the memory-only key note; a screenshot of both kinds of module.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

afterAll(closeBrowser);
beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});

const LLM_SOURCE = {
  id: 's1',
  providerId: 'deepseek',
  key: '',
  base: 'https://deepseek.velq.invalid/v1',
  model: 'deepseek-chat',
  name: 'DeepSeek · deepseek-chat',
};
const withLlmSource = `localStorage.setItem('velq_ai_models_v1', ${JSON.stringify(
  JSON.stringify({
    sources: { llm: [LLM_SOURCE], vlm: [], tts: [], stt: [] },
    active: { llm: 's1', vlm: null, tts: null, stt: null },
  }),
)});`;

/** Lets the fade-in and the switch transitions finish before a screenshot. */
const settle = (h: Harness) => h.page.waitForTimeout(400);

async function open(beforeLoad?: string): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', beforeLoad });
  await h.page.locator('[data-page-root]').first().waitFor();
  await h.page.evaluate(() => window.dispatchEvent(new Event('velq-open-model-settings')));
  await h.page.getByTestId('model-settings').waitFor();
  return h;
}

const toast = (h: Harness) => h.page.locator('.shell-toast');

describe('model settings dialog', () => {
  it('deleting the active llm source toasts the switch back and tags the module 平台', async () => {
    const h = await open(withLlmSource);
    await expect.poll(() => h.page.getByTestId('module-tag-llm').textContent()).toBe('我的');
    await expect
      .poll(() => h.page.getByTestId('source-s1').textContent())
      .toContain('deepseek-chat · https://deepseek.velq.invalid/v1');
    await settle(h);
    await h.shot('model-settings-llm');
    await h.page.getByTestId('source-s1').getByTitle('删除这个来源').click();
    await expect.poll(() => toast(h).textContent()).toBe('来源已删除 · 已切回平台通道');
    expect(await h.page.getByTestId('module-tag-llm').textContent()).toBe('平台');
    expect(await h.page.getByTestId('source-s1').count()).toBe(0);
    await h.close();
  });

  it('saving a MiniMax speech source without a voice toasts 请选择音色', async () => {
    const h = await open();
    await h.page.getByTestId('module-tts').click();
    await h.page.getByTestId('add-source').click();
    await h.page.getByTestId('form-provider').selectOption('minimax');
    // a provider change picks its default voice; the user clears it
    expect(await h.page.getByTestId('form-voice').inputValue()).toBe('male-qn-qingse');
    await h.page.getByTestId('form-voice').selectOption('');
    await h.page.getByTestId('form-key').fill('sk-minimax-e2e');
    await h.page.getByTestId('form-save').click();
    await expect.poll(() => toast(h).textContent()).toBe('请选择音色');
    expect(await h.page.evaluate(() => localStorage.getItem('velq_ai_models_v1') ?? '')).not.toContain('minimax');
    await h.close();
  });

  it('a test result that arrives after the provider changed never shows', async () => {
    const h = await open();
    let delay = 0;
    await h.page.route('https://deepseek.velq.invalid/v1/models', async (route) => {
      if (route.request().method() === 'OPTIONS') {
        return route.fulfill({
          status: 204,
          headers: {
            'access-control-allow-origin': '*',
            'access-control-allow-headers': '*',
            'access-control-allow-methods': 'GET',
          },
        });
      }
      await new Promise((r) => setTimeout(r, delay));
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        headers: { 'access-control-allow-origin': '*' },
        body: '{"data":[{"id":"deepseek-chat"}]}',
      });
    });
    await h.page.getByTestId('add-source').click();
    await h.page.getByTestId('form-key').fill('sk-test-e2e');
    await h.page.getByTestId('form-test').click();
    await expect.poll(() => h.page.getByTestId('test-result').textContent()).toBe('连接成功，检测到 1 个模型');

    delay = 1500;
    await h.page.getByTestId('form-test').click();
    expect(await h.page.getByTestId('form-test').textContent()).toBe('测试中…');
    expect(await h.page.getByTestId('form-test').isDisabled()).toBe(true);
    await h.page.getByTestId('form-provider').selectOption('qwen');
    expect(await h.page.getByTestId('test-result').count()).toBe(0);
    // The key typed stays through the provider change.
    expect(await h.page.getByTestId('form-key').inputValue()).toBe('sk-test-e2e');
    await h.page.waitForTimeout(2000);
    expect(await h.page.getByTestId('test-result').count()).toBe(0);
    expect(await h.page.getByTestId('form-test').textContent()).toBe('测试连接');
    await h.close();
  });

  it('automatic vision switches the response mode to llm_vision and back to the one before', async () => {
    const h = await open(`localStorage.setItem('game_response_mode', 'voice');`);
    await h.page.getByTestId('module-dialog').click();
    const mode = () =>
      h.page.evaluate(() => [
        localStorage.getItem('game_response_mode'),
        localStorage.getItem('velq_game_mode_before_autosee'),
      ]);
    await h.page.getByTestId('vision-autosee').click();
    expect(await mode()).toEqual(['llm_vision', 'voice']);
    expect(await h.page.getByTestId('vision-autosee').getAttribute('aria-checked')).toBe('true');
    await settle(h);
    await h.shot('model-settings-dialog');
    await h.page.getByTestId('vision-autosee').click();
    expect(await mode()).toEqual(['voice', null]);
    await h.close();
  });

  it('numbers commit on blur or Enter and show the normalised value', async () => {
    const h = await open();
    await h.page.getByTestId('module-dialog').click();
    const edge = h.page.getByTestId('vision-maxedge');
    await edge.fill('4000');
    expect(await edge.inputValue()).toBe('4000');
    await edge.blur();
    expect(await edge.inputValue()).toBe('640');
    await edge.fill('960');
    await edge.press('Enter');
    expect(await edge.inputValue()).toBe('960');
    expect(await h.page.getByTestId('model-settings').count()).toBe(1); // Enter commits, it does not close
    const idle = h.page.getByTestId('call-idle');
    await idle.fill('');
    await idle.blur();
    expect(await idle.inputValue()).toBe('10');
    await idle.fill('1.5');
    await idle.blur();
    expect(await idle.inputValue()).toBe('10');
    await idle.fill('3');
    await idle.press('Enter');
    const stored = await h.page.evaluate(() => JSON.parse(localStorage.getItem('velq_ai_dialog_v1') ?? '{}'));
    expect([stored.vision.maxEdge, stored.call.idleMs]).toEqual([960, 3000]);
    await h.page.keyboard.press('Escape');
    expect(await h.page.getByTestId('model-settings').count()).toBe(0);
    await h.close();
  });

  it('shows the memory-only note on opening when the key store does not answer, and the key never reaches the console', async () => {
    const h = await open('globalThis.__velqFakeKeys.unavailable = true;');
    const consoleText: string[] = [];
    h.page.on('console', (m) => consoleText.push(m.text()));
    await expect
      .poll(() => h.page.getByTestId('model-settings-memory-note').textContent())
      .toBe('系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写');
    await h.page.getByTestId('add-source').click();
    await h.page.getByTestId('form-key').fill('sk-SENTINEL-dialog-7f1');
    await h.page.getByTestId('form-save').click();
    await expect.poll(() => toast(h).textContent()).toBe('已保存并启用 · DeepSeek · deepseek-chat');
    await expect
      .poll(() => h.page.getByTestId('model-settings-memory-note').textContent())
      .toBe('系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写');
    expect(await h.page.getByTestId('module-tag-llm').textContent()).toBe('我的');
    expect(consoleText.join('\n')).not.toContain('sk-SENTINEL-dialog-7f1');
    await h.close();
  });

  it('the stt module offers the local model download; the dialog reopens on the module shown last', async () => {
    const h = await open();
    // The opening asked the store, which answers: no memory-only note.
    await expect.poll(async () => (await h.bridgeCalls('provider_key_get')).length).toBe(1);
    expect(await h.page.getByTestId('model-settings-memory-note').count()).toBe(0);
    await h.page.getByTestId('module-stt').click();
    await h.page.getByTestId('asr-download').click();
    await h.page.locator('[aria-labelledby="model-dialog-title"]').waitFor();
    await h.page.keyboard.press('Escape');
    // Escape closes the download dialog, not the settings under it
    expect(await h.page.getByTestId('model-settings').count()).toBe(1);
    await h.page
      .locator('.ui-mask')
      .first()
      .click({ position: { x: 5, y: 5 } });
    expect(await h.page.getByTestId('model-settings').count()).toBe(0);
    await h.page.evaluate(() => window.dispatchEvent(new Event('velq-open-model-settings')));
    expect(await h.page.getByTestId('module-stt').getAttribute('aria-current')).toBe('true');
    await h.close();
  });
});
