// The chat's address: #/chat for a new conversation, #/chat/<session id> for a stored one. The
// route holds the text percent-decoded; the id is encoded as one segment.
export function chatHash(session: string | null): string {
  return session ? `#/chat/${encodeURIComponent(session)}` : '#/chat';
}

// Puts the open session into the address without a new history entry (the server named the
// conversation, or a caller opened a session and showed #/chat).
export function replaceChatAddress(session: string | null): void {
  const hash = chatHash(session);
  if (window.location.hash === hash) return;
  window.location.replace(`${window.location.pathname}${window.location.search}${hash}`);
}

export interface AddressSync {
  // The address or the open session changed; says what to do about it.
  step(address: string, open: string): { open: string } | { address: string } | null;
}

// Keeps the address and the open session in step. A session named by the address is opened (a
// reload, a link, Back); otherwise the open session is written into the address.
export function addressSync(): AddressSync {
  let lastAddress: string | null = null;
  return {
    step(address, open) {
      const moved = address !== lastAddress;
      lastAddress = address;
      if (address === open) return null;
      if (moved && address) return { open: address };
      lastAddress = open;
      return { address: open };
    },
  };
}
