// Picked files and pictures: read as a data URL, shrink to a JPEG data URL, read the size.
//
//   const url = await compressImage(file);                                  // support preset
//   const hq = await compressImage(file, ...IMAGE_PRESETS.high);            // high quality
//   const { width, height } = await readImageSize(file);

export const MAX_IMAGE_BYTES = 5 * 1024 * 1024;

/** [longest side, JPEG quality, maximum data URL length]. */
export const IMAGE_PRESETS = Object.freeze({
  support: [480, 0.35, 450 * 1024] as const,
  high: [1200, 0.75, 1024 * 1024] as const,
});

export function readFileAsDataUrl(file: Blob, message = '读取图片失败'): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(message)));
    reader.onerror = () => reject(new Error(message));
    try {
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(message));
    }
  });
}

export interface DecodedImage {
  naturalWidth: number;
  naturalHeight: number;
}

export interface ImageDeps {
  decode(dataUrl: string): Promise<DecodedImage & CanvasImageSource>;
  canvas(
    width: number,
    height: number,
  ): {
    getContext(kind: '2d'): Pick<CanvasRenderingContext2D, 'drawImage'> | null;
    toDataURL(type: string, quality: number): string;
  };
}

function decodeInPage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('图片解析失败'));
    img.src = dataUrl;
  });
}

const pageDeps: ImageDeps = {
  decode: decodeInPage,
  canvas: (width, height) => {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    return c as unknown as ReturnType<ImageDeps['canvas']>;
  },
};

/** Canvas size for a picture shrunk so its longer side is at most `longest` (never enlarged). */
export function scaledSize(width: number, height: number, longest: number): { width: number; height: number } {
  const larger = Math.max(width, height);
  const factor = larger > 0 ? Math.min(1, longest / larger) : 1;
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

export async function compressImage(
  file: File | Blob,
  longest: number = IMAGE_PRESETS.support[0],
  quality: number = IMAGE_PRESETS.support[1],
  maxLength: number = IMAGE_PRESETS.support[2],
  deps: ImageDeps = pageDeps,
  maxBytes: number = MAX_IMAGE_BYTES,
): Promise<string> {
  if (!file.type.startsWith('image/')) throw new Error('请选择图片文件');
  if (file.size > maxBytes) throw new Error(`图片不能超过 ${Math.floor(maxBytes / (1024 * 1024))}MB`);
  const dataUrl = await readFileAsDataUrl(file);
  let img: DecodedImage & CanvasImageSource;
  try {
    img = await deps.decode(dataUrl);
  } catch {
    throw new Error('图片解析失败');
  }
  const size = scaledSize(img.naturalWidth, img.naturalHeight, longest);
  const canvas = deps.canvas(size.width, size.height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('无法创建画布上下文');
  ctx.drawImage(img, 0, 0, size.width, size.height);
  const out = canvas.toDataURL('image/jpeg', quality);
  if (out.length > maxLength) throw new Error('图片过大，请选择较小的图片');
  return out;
}

export async function readImageSize(
  file: Blob,
  deps: Pick<ImageDeps, 'decode'> = pageDeps,
): Promise<{ width: number; height: number }> {
  const dataUrl = await readFileAsDataUrl(file);
  try {
    const img = await deps.decode(dataUrl);
    return { width: img.naturalWidth, height: img.naturalHeight };
  } catch {
    throw new Error('图片解析失败');
  }
}
