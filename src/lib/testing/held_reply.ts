// A reply that the test hands over when it chooses, to see the page while the action runs.
export function held<T>() {
  let release: (value: T) => void = () => {};
  const reply = new Promise<T>((resolve) => (release = resolve));
  return { reply, release };
}
