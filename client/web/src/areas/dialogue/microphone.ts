// The microphone as a `FrameSource`: one channel at 16 kHz with echo cancellation, noise
// suppression and automatic gain, read in 512-sample frames by a ScriptProcessorNode.

import { FRAME_SAMPLES, type FrameSource } from './voiceDialogue';
import { SAMPLE_RATE } from './wav';

export const MIC_CONSTRAINTS: MediaStreamConstraints = {
  audio: {
    channelCount: 1,
    sampleRate: SAMPLE_RATE,
    echoCancellation: true,
    noiseSuppression: true,
    autoGainControl: true,
  },
};

export function microphoneSource(): FrameSource {
  let stopped = false;
  let stream: MediaStream | null = null;
  let ctx: AudioContext | null = null;
  let input: MediaStreamAudioSourceNode | null = null;
  let node: ScriptProcessorNode | null = null;

  const release = () => {
    if (node) {
      node.onaudioprocess = null;
      node.disconnect();
    }
    input?.disconnect();
    void ctx?.close().catch(() => {});
    stream?.getTracks().forEach((t) => t.stop());
    node = null;
    input = null;
    ctx = null;
    stream = null;
  };

  return {
    async start(onFrame) {
      const media = navigator.mediaDevices;
      if (!media?.getUserMedia) throw new Error('麦克风访问失败');
      const s = await media.getUserMedia(MIC_CONSTRAINTS);
      stream = s;
      if (stopped) return release();
      ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
      input = ctx.createMediaStreamSource(s);
      node = ctx.createScriptProcessor(FRAME_SAMPLES, 1, 1);
      node.onaudioprocess = (e) => onFrame(new Float32Array(e.inputBuffer.getChannelData(0)));
      input.connect(node);
      node.connect(ctx.destination);
      if (ctx.state === 'suspended') await ctx.resume().catch(() => {});
    },
    stop() {
      stopped = true;
      release();
    },
  };
}
