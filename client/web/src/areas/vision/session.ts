// The vision session endpoints the watcher mutates with; the query lives with the chat stage.

import { apiRequest } from '../../shared/http';
import { apiUrl } from '../../shared/session/origin';
import { jsonHeaders } from '../../shared/session/storage';
import type { VisionSnapshot } from './chatVision';

export function startVisionSession(): Promise<VisionSnapshot> {
  return apiRequest<VisionSnapshot>(
    apiUrl('/api/v1/vision/session/start'),
    { method: 'POST', headers: jsonHeaders() },
    '开启视界失败',
  );
}

export function stopVisionSession(): Promise<VisionSnapshot> {
  return apiRequest<VisionSnapshot>(
    apiUrl('/api/v1/vision/session/stop'),
    { method: 'POST', headers: jsonHeaders() },
    '关闭视界失败',
  );
}
