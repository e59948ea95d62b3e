// Stand-alone signalling test page (opened by no window); its content comes with the voice call.
const root = document.getElementById('root');
if (root) root.textContent = '语音信令测试';
