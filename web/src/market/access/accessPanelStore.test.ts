import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { AccessAnswer } from "../../services/daemon/appAccess";
import { createAccessPanelStore } from "./accessPanelStore";

const record = (visibility: string, grants: unknown[] = []): AccessAnswer => ({
  status: 200,
  ok: true,
  data: { visibility, grants },
});

function setup(reads: Array<AccessAnswer | Error>, puts: Array<AccessAnswer | Error> = []) {
  const next = (list: Array<AccessAnswer | Error>) => {
    const answer = list.shift()!;
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  };
  const client = {
    readAppAccess: vi.fn(() => next(reads)),
    changeAppAccess: vi.fn((..._args: unknown[]) => next(puts)),
  };
  const onChanged = vi.fn();
  const store = createRoot(() => createAccessPanelStore({ id: "ledger", client, onChanged }));
  return { store, client, onChanged };
}

describe("access panel", () => {
  it.each([
    ["an incomplete record", record("hidden"), "权限信息不完整，请重试"],
    ["a refusal with its message", { status: 403, ok: false, message: "不是你的应用" }, "不是你的应用"],
    ["a refusal without text", { status: 500 }, "权限加载失败"],
    ["a network failure", new Error("Failed to fetch"), "Failed to fetch"],
  ])("shows the load failure of %s", async (_name, answer, text) => {
    const { store } = setup([answer as AccessAnswer]);
    await store.load();
    expect(store.loadError()).toBe(text);
  });

  it("sends a grant with the trimmed phone, reloads and tells the owner", async () => {
    const { store, client, onChanged } = setup(
      [record("private"), record("private", [{ user_id: "u1" }])],
      [record("private")],
    );
    await store.load();
    expect(await store.grantPhone(" 13800000001 ")).toBe(true);
    expect(client.changeAppAccess.mock.calls[0][1]).toEqual({ grantPhone: "13800000001" });
    expect(store.record()?.grants).toEqual([{ user_id: "u1" }]);
    expect(store.notice()).toEqual({ kind: "success", text: "已添加授权" });
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("says a change took effect when only the reload after it failed, and still tells the owner", async () => {
    const { store, onChanged } = setup([record("private"), { status: 502 }], [record("public")]);
    await store.load();
    await store.setVisibility("public");
    expect(store.notice()).toEqual({ kind: "error", text: "修改已生效，但权限列表刷新失败，请点击重试。" });
    expect(onChanged).toHaveBeenCalled();
  });

  it("words a refused change, does nothing for the current visibility, and ignores a change while one runs", async () => {
    const { store, client } = setup(
      [record("private"), record("private")],
      [
        { status: 404, ok: false, error: "PHONE_NOT_REGISTERED" },
        { status: 200, ok: true },
      ],
    );
    await store.load();
    await store.setVisibility("private");
    expect(client.changeAppAccess).not.toHaveBeenCalled();
    expect(await store.grantPhone("139")).toBe(false);
    expect(store.notice()).toEqual({ kind: "error", text: "该手机号尚未注册 Vask" });
    const running = store.revoke("u1");
    await store.revoke("u2");
    await running;
    expect(client.changeAppAccess.mock.calls.map((call) => call[1])).toEqual([
      { grantPhone: "139" },
      { revokeUserId: "u1" },
    ]);
  });
});
