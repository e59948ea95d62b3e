// Fake captcha service for browser tests and local runs (the fake API serves it at
// /captcha/fake-captcha.js, which the local-run build names). Served in place of the captcha
// script URL; defines the initialiser named by VITE_VELQ_CAPTCHA_INIT (window.initVelqCaptcha).
// A click on the configured trigger button opens a popup with
// "完成验证" (verify with the parameter "fake-captcha-param") and "取消" (or Escape), modal over
// the page; the verify callback's answer is kept for the test.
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
    // A modal popup: the page behind it is inert while it shows, the focus goes into it and back
    // to where it was when it closes. It sits at the end of <body> so the page can be inert.
    let closeOpen = null;
    trigger.addEventListener('click', () => {
      if (closeOpen) closeOpen();
      host.innerHTML = '';
      const before = document.activeElement;
      const popup = document.createElement('div');
      popup.setAttribute('role', 'dialog');
      popup.setAttribute('aria-modal', 'true');
      popup.setAttribute('aria-label', '人机验证');
      popup.style.cssText =
        'position:fixed;inset:0;margin:auto;width:280px;height:140px;padding:16px;border-radius:12px;' +
        'background:#fff;color:#111;z-index:9999;display:flex;flex-direction:column;gap:12px;align-items:center;justify-content:center';
      const title = document.createElement('p');
      title.textContent = '请完成安全验证';
      const button = (text, bg, fg) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = text;
        b.style.cssText = `appearance:none;-webkit-appearance:none;border:1px solid #888;border-radius:6px;padding:4px 14px;font:inherit;background:${bg};color:${fg}`;
        return b;
      };
      const ok = button('完成验证', '#4f46e5', '#fff');
      const cancel = button('取消', '#f4f4f5', '#111');
      const madeInert = [...document.body.children].filter((el) => el !== popup && !el.inert);
      const close = () => {
        closeOpen = null;
        // The focus moves before the popup goes: removing the focused button would drop it to the body.
        madeInert.forEach((el) => (el.inert = false));
        if (before instanceof HTMLElement && before.isConnected) before.focus();
        popup.remove();
      };
      closeOpen = close;
      ok.addEventListener('click', async () => {
        close();
        const answer = await options.captchaVerifyCallback('fake-captcha-param');
        state.answers.push(answer);
        if (options.onBizResultCallback) options.onBizResultCallback(answer && answer.bizResult);
      });
      cancel.addEventListener('click', close);
      popup.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') close();
      });
      popup.append(title, ok, cancel);
      madeInert.forEach((el) => (el.inert = true));
      document.body.append(popup);
      ok.focus();
    });
    if (options.getInstance) options.getInstance({});
  };
})();
