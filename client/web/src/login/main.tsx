import { mountPage } from '../shared/boot/mountPage';
import { LoginRoot } from './LoginRoot';

void mountPage('login', () => <LoginRoot />, { originLookup: true });
