// Page storage that never throws: blocked storage reads as empty and writes are lost silently
// (storage can be unavailable in a private session or when the quota is full).
//
//   const storage = safeLocalStorage();
//   storage.setItem('velq_selected_game', 'lol');

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function safeLocalStorage(): KeyValueStorage {
  return {
    getItem: (k) => {
      try {
        return window.localStorage.getItem(k);
      } catch {
        return null;
      }
    },
    setItem: (k, v) => {
      try {
        window.localStorage.setItem(k, v);
      } catch {
        // storage unavailable: the value lasts for this page only
      }
    },
    removeItem: (k) => {
      try {
        window.localStorage.removeItem(k);
      } catch {
        // storage unavailable
      }
    },
  };
}
