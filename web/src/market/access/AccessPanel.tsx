import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { grantName } from "./accessRules";
import type { AccessPanelStore } from "./accessPanelStore";

const VISIBILITIES = [
  { value: "public", label: "公开", hint: "所有人可下载和使用" },
  { value: "private", label: "私有", hint: "仅自己和授权用户可下载、使用" },
] as const;

/** Who may use an app the user published; every change takes effect at once. */
export function AccessPanel(props: { store: AccessPanelStore }) {
  const s = props.store;
  const [phone, setPhone] = createSignal("");
  onMount(() => void s.load());
  onCleanup(() => s.dispose());

  const grant = async () => {
    if (await s.grantPhone(phone())) setPhone("");
  };

  return (
    <section class="vask-app-access" aria-label="访问权限" aria-busy={s.loading() || s.busy()}>
      <h3>访问权限</h3>
      <p class="vask-app-access-note">这里的修改立即生效，无需点击底部“保存修改”。</p>
      <Show
        when={!s.loadError()}
        fallback={
          <p class="vask-app-access-error" role="alert">
            {s.loadError()}{" "}
            <button type="button" onClick={() => void s.load()}>
              重试
            </button>
          </p>
        }
      >
        <Show when={s.record()} fallback={<p>正在加载权限…</p>}>
          {(record) => (
            <>
              <div class="vask-app-access-visibility" role="group" aria-label="应用可见性">
                <For each={VISIBILITIES}>
                  {(v) => (
                    <button
                      type="button"
                      data-visibility={v.value}
                      aria-pressed={record().visibility === v.value}
                      onClick={() => void s.setVisibility(v.value)}
                    >
                      {record().visibility === v.value ? "✓ " : ""}
                      {v.label}
                      <small>{v.hint}</small>
                    </button>
                  )}
                </For>
              </div>
              <form
                class="vask-app-access-invite"
                onSubmit={(e) => {
                  e.preventDefault();
                  void grant();
                }}
              >
                <label>按手机号添加授权</label>
                <input
                  type="tel"
                  aria-label="授权手机号"
                  placeholder="输入已注册 Vask 的手机号"
                  required
                  maxLength={24}
                  value={phone()}
                  onInput={(e) => setPhone(e.currentTarget.value)}
                />
                <button type="submit" disabled={s.busy() || !phone().trim()}>
                  添加授权
                </button>
              </form>
              <h4>已授权用户（{record().grants.length}）</h4>
              <p class="vask-app-access-hint">私有时，仅你和以下用户可下载、使用。切回公开会保留此名单。</p>
              <Show when={record().grants.length > 0} fallback={<p>暂无授权用户</p>}>
                <ul class="vask-app-access-grants">
                  <For each={record().grants}>
                    {(g) => (
                      <li>
                        <span>{grantName(g)}</span> <span>{g.phone_hint ?? ""}</span>
                        <button
                          type="button"
                          aria-label={`移除 ${grantName(g)} ${g.phone_hint ?? ""}`}
                          onClick={() => void s.revoke(g.user_id)}
                        >
                          移除
                        </button>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
            </>
          )}
        </Show>
      </Show>
      <Show when={s.notice()}>
        {(notice) => (
          <p
            class={notice().kind === "error" ? "vask-app-access-error" : "vask-app-access-ok"}
            role={notice().kind === "error" ? "alert" : "status"}
          >
            {notice().text}
          </p>
        )}
      </Show>
    </section>
  );
}
