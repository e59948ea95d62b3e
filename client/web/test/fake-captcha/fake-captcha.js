// Fake captcha service for browser tests and local runs (the fake API serves it at
// /captcha/fake-captcha.js, which the local-run build names). Served in place of the captcha
// script URL; defines the initialiser named by VITE_VELQ_CAPTCHA_INIT (window.initVelqCaptcha).
// A click on the configured trigger button opens a popup inside the configured element with
// "完成验证" (verify with the parameter "fake-captcha-param") and "取消"; the verify callback's
// answer is kept for the test.
//
// Test hooks: window.__fakeCaptcha = { options, answers }.
(() => {
  const state = { options: null, answers: [] };
  Object.defineProperty(window, '__fakeCaptcha', { value: state });

  window.initVelqCaptcha = (options) => {
    state.options = options;
    const host = document.querySelector(options.element);
    const trigger = document.querySelector(options.button);
    if (!host || !trigger) throw new Error('fake captcha: elements missing');
    trigger.addEventListener('click', () => {
      host.innerHTML = '';
      const popup = document.createElement('div');
      popup.setAttribute('role', 'dialog');
      popup.setAttribute('aria-label', '人机验证');
      popup.style.cssText =
        'position:fixed;inset:0;margin:auto;width:280px;height:140px;padding:16px;border-radius:12px;' +
        'background:#fff;color:#111;z-index:9999;display:flex;flex-direction:column;gap:12px;align-items:center;justify-content:center';
      const title = document.createElement('p');
      title.textContent = '请完成安全验证';
      const ok = document.createElement('button');
      ok.type = 'button';
      ok.textContent = '完成验证';
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.textContent = '取消';
      ok.addEventListener('click', async () => {
        host.innerHTML = '';
        const answer = await options.captchaVerifyCallback('fake-captcha-param');
        state.answers.push(answer);
        if (options.onBizResultCallback) options.onBizResultCallback(answer && answer.bizResult);
      });
      cancel.addEventListener('click', () => {
        host.innerHTML = '';
      });
      popup.append(title, ok, cancel);
      host.append(popup);
    });
    if (options.getInstance) options.getInstance({});
  };
})();
