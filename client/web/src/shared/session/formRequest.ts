// Multipart uploads (recordings, pictures, evidence): the form goes as it is, with the bearer
// header alone, so the browser writes the multipart Content-Type with its boundary; everything
// else (time-out, version header, error model) is `apiRequest`'s.
//
//   const form = new FormData();
//   form.append('file', blob, 'segment-1.webm');
//   const reply = await formRequest<{ url: string }>(apiUrl('/api/v1/uploads'), form, '上传失败');

import { apiRequest, type ApiFlags } from '../http';
import { NOT_LOGGED_IN } from './account';
import { bearerHeader, getToken } from './storage';

export interface FormOptions extends ApiFlags {
  method?: string;
  signal?: AbortSignal;
}

export function formRequest<T = unknown>(
  url: string,
  form: FormData,
  leadIn?: string,
  opts: FormOptions = {},
): Promise<T> {
  const token = getToken();
  if (!token) return Promise.reject(new Error(NOT_LOGGED_IN));
  const { method = 'POST', signal, ...flags } = opts;
  return apiRequest<T>(
    url,
    { method, headers: bearerHeader(token), body: form, ...(signal ? { signal } : {}) },
    leadIn,
    flags,
  );
}
