import { VoiceCallRoot } from '../areas/call';
import { mountPage } from '../shared/boot/mountPage';

void mountPage('voice', () => <VoiceCallRoot />, { originLookup: true });
