// The voice-call window: its page, the call transport and screen sharing. Other areas import from here only.
export { VoiceCallRoot, CallView } from './VoiceCallRoot';
export { joinVoiceCall, leaveVoiceCall, setCallMuted, getCallMicStream, resumeCallAudio } from './transport';
export { startCallScreenShare, stopCallScreenShare, setRelayVideoCanvas, assessmentIdOf } from './share';
